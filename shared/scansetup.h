// What both programs do alike to scan with a source of this PC: set the source
// up and enable it, choose the file format of a file transfer, name the JPEG a
// BMP becomes, find the stored source, and route the layer's transfer events.
// What differs (the job's state, log lines or messages, file names, how the
// area's numbers are written) stays with each program.
#pragma once

#include "platform/twain/twain.h"
#include "shared/scanforms.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace scansetup {

// Steps of one scan's set-up, in the order they run. A program may act between
// them (the server logs a fall-back to native transfer) and parses the area
// itself, in its own notation, before the last.

// Closes and opens the source, so that every scan starts afresh, then asks for
// file transfer, or native transfer when the source refuses file transfer.
void ReopenForTransfer(twain::TTwainSource &source);

// 8-bit grey or 24-bit colour, inches, the resolution in both directions and no
// progress indicators; a refused value leaves the source's own. False, once
// colour and units are set, for a resolution that neither FIX32 nor a JPEG
// density carries (below 1 or above 32767 dpi): no scan at another one.
bool SetScanSettings(twain::TTwainSource &source, bool grey, long double resolution);

// The area (left, top, right, bottom in inches) as the source's frame, then the
// source enabled without a window of its own. False when it cannot be enabled.
bool SetFrameAndEnable(twain::TTwainSource &source, const scanforms::LayoutFrame &area);

struct FileFormat
{
    std::string extension; // ".bmp" or ".jpg"
    std::uint8_t format;   // TWFF_BMP or TWFF_JFIF
};
// JFIF when the source's formats are an enumeration that offers it, else BMP.
FileFormat ChooseFileFormat(const std::optional<twain::CapabilityValues> &formats);

// The path with its extension replaced by ".jpg" (or ".jpg" appended).
std::string WithJpegExtension(const std::string &path);

// The product name of the manager's source at index, empty when there is none
// (index -1 included).
std::string ProductNameOf(twain::TTwainManager &manager, int index);
// The product name of each of the manager's first count sources, empty for a
// source that is not there.
std::vector<std::string> SourceProductNames(twain::TTwainManager &manager, int count);
// The index of the last name equal to stored byte for byte, -1 for none.
int FindStoredSource(const std::vector<std::string> &productNames, const std::string &stored);

// Routes the layer's five transfer events to the window's handlers of the same
// names; each handler gets the event's arguments as they come.
template<class Window> void ConnectTransferEvents(twain::TTwainManager &manager, Window &window)
{
    manager.OnSourceSetupFileXfer = [&window](twain::TTwainManager *sender, int index) {
        window.Twain1SourceSetupFileXfer(sender, index);
    };
    manager.OnSourceFileTransfer = [&window](twain::TTwainManager *sender, int index,
                                             const std::string &file, std::uint16_t format,
                                             bool &cancel) {
        window.Twain1SourceFileTransfer(sender, index, file, format, cancel);
    };
    manager.OnTwainAcquire = [&window](twain::TTwainManager *sender, int index, const QImage &image,
                                       bool &cancel) {
        window.Twain1TwainAcquire(sender, index, image, cancel);
    };
    manager.OnAcquireError = [&window](twain::TTwainManager *sender, int index,
                                       std::uint16_t errorCode, std::uint16_t additional) {
        window.Twain1AcquireError(sender, index, errorCode, additional);
    };
    manager.OnAcquireCancel = [&window](twain::TTwainManager *sender, int index) {
        window.Twain1AcquireCancel(sender, index);
    };
}

} // namespace scansetup
