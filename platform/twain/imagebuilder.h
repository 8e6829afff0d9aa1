// Turns the frames of a scan, as SANE describes and delivers them, into a
// picture. Nothing here calls SANE, so tests feed it synthetic byte streams.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace twain::detail {

// The frame kinds of SANE_Frame, in the layer's own terms.
enum class FrameKind
{
    Gray,
    Rgb,
    Red, // the single colours of a three-pass scan
    Green,
    Blue,
    Other, // anything SANE may add later
};

// What sane_get_parameters says about one frame.
struct FrameFormat
{
    FrameKind Kind = FrameKind::Gray;
    bool LastFrame = true;
    int BytesPerLine = 0;
    int PixelsPerLine = 0;
    int Lines = 0; // -1 when the height is not known before the end
    int Depth = 8;
};

// Why a frame cannot go into the picture.
enum class BuildError
{
    None,
    Unsupported, // a kind or depth the layer cannot show, or lines too short for their pixels
    TooLarge,    // the picture does not fit in memory
    Mismatch,    // a later frame of a three-pass scan differs from the first
};

// Grey and lineart frames give Format_Grayscale8 (lineart 1 is black),
// colour frames Format_RGB888; 16-bit samples are in the host's byte order
// and are scaled to 8 bits. A frame that ends early leaves the picture cut to
// the lines received; a frame of unknown height grows the picture.
class ImageBuilder
{
public:
    BuildError BeginFrame(const FrameFormat &format);
    // Bytes of the current frame in any chunking; lines beyond the picture
    // grow it, a trailing part line waits for the next chunk.
    BuildError Append(const std::uint8_t *data, std::size_t size);
    // The part line of a frame that ends is dropped.
    void EndFrame();

    // Complete lines of the picture so far (the fewest of the colours of a
    // three-pass scan).
    int Lines() const;
    // The picture, cut to Lines(); the builder starts afresh afterwards.
    QImage Take();

private:
    BuildError StoreLine(const std::uint8_t *line);
    BuildError EnsureRows(int rows);

    FrameFormat format_;
    bool inFrame_ = false;
    std::size_t lineBytes_ = 0; // bytes of one line, padding included
    std::vector<std::uint8_t> partial_;
    int row_ = 0;          // next line of the current frame
    int channelsDone_ = 0; // three-pass colours finished
    int fewestLines_ = -1; // fewest lines of a finished three-pass colour
    QImage image_;
};

} // namespace twain::detail
