#include "platform/twain/imagebuilder.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace twain::detail {
namespace {

// Rows to start with when a frame does not say how many it has.
constexpr int UnknownHeightStart = 64;

bool IsSinglePass(FrameKind kind)
{
    return kind == FrameKind::Gray || kind == FrameKind::Rgb;
}

int ChannelOf(FrameKind kind)
{
    switch (kind) {
    case FrameKind::Red:
        return 0;
    case FrameKind::Green:
        return 1;
    case FrameKind::Blue:
        return 2;
    default:
        return -1;
    }
}

int SamplesPerPixel(FrameKind kind)
{
    return kind == FrameKind::Rgb ? 3 : 1;
}

// Bytes that carry pixels in one line; 0 when the frame is not one we show.
std::size_t PixelBytes(const FrameFormat &format)
{
    const auto pixels = static_cast<std::size_t>(format.PixelsPerLine);
    switch (format.Depth) {
    // Eight pixels share a byte and a started byte counts whole: 10 pixels need (10 + 7) / 8 = 2
    // bytes.
    case 1:
        // Colour lineart has no agreed polarity across backends; grey only.
        return format.Kind == FrameKind::Gray ? (pixels + 7) / 8 : 0;
    case 8:
        return pixels * static_cast<std::size_t>(SamplesPerPixel(format.Kind));
    case 16:
        return pixels * static_cast<std::size_t>(SamplesPerPixel(format.Kind)) * 2;
    default:
        return 0;
    }
}

std::uint8_t Sample16(const std::uint8_t *line, std::size_t index)
{
    // Host byte order, as SANE delivers 16-bit samples: copied, not assembled.
    std::uint16_t value = 0;
    std::memcpy(&value, line + 2 * index, sizeof value);
    // Adding half the divisor rounds to the nearest step: 65535 gives 255, 32768 gives 128, and
    // 128 still gives 0 while 129 gives 1.
    return static_cast<std::uint8_t>((static_cast<unsigned>(value) * 255u + 32767u) / 65535u);
}

// Samples of one line into the picture, every `step`-th byte of the output.
void StoreSamples(const std::uint8_t *line, int depth, std::size_t count, uchar *out,
                  std::size_t step)
{
    if (depth == 16) {
        for (std::size_t i = 0; i < count; ++i)
            out[i * step] = Sample16(line, i);
    } else if (step == 1) {
        // 8-bit grey and RGB lines are already the picture's bytes.
        std::memcpy(out, line, count);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            out[i * step] = line[i];
    }
}

} // namespace

BuildError ImageBuilder::BeginFrame(const FrameFormat &format)
{
    // Cleared first, so that after a refused frame Append rejects data instead of adding it to the
    // frame before.
    inFrame_ = false;
    if (format.Kind == FrameKind::Other || format.PixelsPerLine <= 0 || format.Lines < -1)
        return BuildError::Unsupported;
    const std::size_t pixelBytes = PixelBytes(format);
    // A line may be longer than its pixels, the rest being padding, but never shorter: StoreLine
    // would read past its end.
    if (pixelBytes == 0 || format.BytesPerLine <= 0 ||
        static_cast<std::size_t>(format.BytesPerLine) < pixelBytes)
        return BuildError::Unsupported;

    // A colour frame of unknown height that ended without a line leaves no image, so the finished
    // colours are checked as well.
    const bool started = !image_.isNull() || channelsDone_ > 0;
    if (IsSinglePass(format.Kind)) {
        // One frame makes the whole picture.
        if (started)
            return BuildError::Mismatch;
    } else if (started) {
        // format_ still describes the preceding frame here, so the comparison has to come before
        // it is overwritten.
        if (IsSinglePass(format_.Kind) || format.PixelsPerLine != format_.PixelsPerLine)
            return BuildError::Mismatch;
    }

    format_ = format;
    lineBytes_ = static_cast<std::size_t>(format.BytesPerLine);
    partial_.clear();
    partial_.reserve(lineBytes_);
    row_ = 0;
    if (format.Lines > 0) {
        if (const BuildError error = EnsureRows(format.Lines); error != BuildError::None)
            return error;
    }
    inFrame_ = true;
    return BuildError::None;
}

BuildError ImageBuilder::EnsureRows(int rows)
{
    if (!image_.isNull() && image_.height() >= rows)
        return BuildError::None;
    int height = std::max(rows, format_.Lines);
    if (!image_.isNull()) {
        const int doubled =
            image_.height() > std::numeric_limits<int>::max() / 2 ? rows : image_.height() * 2;
        height = std::max(height, doubled);
    } else if (format_.Lines < 0) {
        height = std::max(height, UnknownHeightStart);
    }
    const QImage::Format pixelFormat =
        format_.Kind == FrameKind::Gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
    QImage grown = image_.isNull() ? QImage(format_.PixelsPerLine, height, pixelFormat)
                                   : image_.copy(0, 0, format_.PixelsPerLine, height);
    if (grown.isNull())
        return BuildError::TooLarge;
    // A new QImage has undefined contents, whereas copy() already zeroes the rows beyond the old
    // image. Colours that have not arrived therefore read as 0.
    if (image_.isNull())
        grown.fill(0);
    image_ = std::move(grown);
    return BuildError::None;
}

BuildError ImageBuilder::Append(const std::uint8_t *data, std::size_t size)
{
    if (!inFrame_)
        return BuildError::Unsupported;
    while (size > 0) {
        // Whole lines skip the buffer, but only while it is empty, or bytes would change order.
        // With 10-byte lines, a chunk of 25 stores two lines and keeps 5 bytes; the next 5
        // complete the third.
        if (partial_.empty() && size >= lineBytes_) {
            if (const BuildError error = StoreLine(data); error != BuildError::None)
                return error;
            data += lineBytes_;
            size -= lineBytes_;
            continue;
        }
        const std::size_t taken = std::min(size, lineBytes_ - partial_.size());
        partial_.insert(partial_.end(), data, data + taken);
        data += taken;
        size -= taken;
        if (partial_.size() == lineBytes_) {
            const BuildError error = StoreLine(partial_.data());
            partial_.clear();
            if (error != BuildError::None)
                return error;
        }
    }
    return BuildError::None;
}

BuildError ImageBuilder::StoreLine(const std::uint8_t *line)
{
    if (row_ == std::numeric_limits<int>::max())
        return BuildError::TooLarge;
    if (const BuildError error = EnsureRows(row_ + 1); error != BuildError::None)
        return error;
    // Fetched after EnsureRows, which may have replaced the image and its memory.
    uchar *out = image_.scanLine(row_);
    const auto pixels = static_cast<std::size_t>(format_.PixelsPerLine);

    switch (format_.Kind) {
    case FrameKind::Gray:
        if (format_.Depth == 1) {
            // SANE lineart: a set bit is black.
            for (std::size_t x = 0; x < pixels; ++x)
                out[x] = (line[x / 8] & (0x80u >> (x % 8))) != 0 ? 0 : 255;
        } else {
            StoreSamples(line, format_.Depth, pixels, out, 1);
        }
        break;
    case FrameKind::Rgb:
        StoreSamples(line, format_.Depth, 3 * pixels, out, 1);
        break;
    default: {
        // BeginFrame refuses Other, so the channel is 0 to 2 here; green pixel x lands in byte 3 *
        // x + 1.
        const auto channel = static_cast<std::size_t>(ChannelOf(format_.Kind));
        StoreSamples(line, format_.Depth, pixels, out + channel, 3);
        break;
    }
    }
    ++row_;
    return BuildError::None;
}

void ImageBuilder::EndFrame()
{
    if (!inFrame_)
        return;
    inFrame_ = false;
    partial_.clear();
    if (!IsSinglePass(format_.Kind)) {
        fewestLines_ = fewestLines_ < 0 ? row_ : std::min(fewestLines_, row_);
        ++channelsDone_;
    }
}

// With red finished at 100 lines and green at row 40, the result is 40; between frames only
// finished colours count.
int ImageBuilder::Lines() const
{
    if (IsSinglePass(format_.Kind))
        return row_;
    if (inFrame_)
        return fewestLines_ < 0 ? row_ : std::min(fewestLines_, row_);
    return std::max(fewestLines_, 0);
}

QImage ImageBuilder::Take()
{
    const int lines = Lines();
    QImage picture;
    // A picture that fills the allocated height is moved out without copying; spare rows are cut
    // off by a copy.
    if (lines > 0 && !image_.isNull())
        picture =
            lines < image_.height() ? image_.copy(0, 0, image_.width(), lines) : std::move(image_);
    *this = ImageBuilder();
    return picture;
}

} // namespace twain::detail
