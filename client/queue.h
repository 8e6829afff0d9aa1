// The scan queue without the window: the number form of scan areas, the
// resolution of a list entry, the areas of a run, and the next area to start.
#pragma once

#include <QRect>
#include <QSize>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace client::queue {

// The integer before the first "," of a resolution entry (spaces before it
// allowed), cut to 16 bits; 100 when that text is no integer (or does not fit
// 32 bits).
std::uint16_t ResolutionOfEntry(const std::string &entry);

// "0|0|width|height;".
std::string WholeBedArea(long double width, long double height, char decimalSeparator);

// One area per marker, in their order, from pixels of the preview to inches of
// the bed, unrounded and unclamped; the whole bed when there is no marker.
std::string BuildScanQueue(const std::vector<QRect> &markers, QSize preview, long double width,
                           long double height, char decimalSeparator);

// A preview is always taken in colour.
std::string ModeWord(bool greyDown, bool isPreview);

struct NextArea
{
    std::string area;
    std::string rest; // the queue without it
};
// None when the queue is empty.
std::optional<NextArea> TakeNextArea(const std::string &queue);

// The STARTSCAN line: its keyword, the resolution, the area and the mode.
std::string StartScanLine(long double resolution, const std::string &area, const std::string &mode,
                          char decimalSeparator);

// A local source selected, or a scan server that answered.
bool ScannerReady(bool localMode, int selectedSource, bool remoteConnected);

} // namespace client::queue
