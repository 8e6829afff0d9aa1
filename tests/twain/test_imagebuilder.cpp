// The picture builder against synthetic SANE byte streams, each fed whole
// and in awkward chunk sizes.
#include "platform/twain/imagebuilder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace twain::detail;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One SANE frame as a test feeds it: the announced parameters and the bytes that follow. The two
// may disagree on purpose, since some cases send more or fewer lines than the format promises.
struct Frame
{
    FrameFormat Format;
    Bytes Data;
};

// BytesPerLine is given apart from the pixel count so that a case can pad its lines: two grey
// pixels in four bytes leave two bytes to skip. A pass that others follow must say last = false; a
// single frame can leave the default.
FrameFormat Format(FrameKind kind, int depth, int pixels, int bytesPerLine, int lines,
                   bool last = true)
{
    FrameFormat format;
    format.Kind = kind;
    format.Depth = depth;
    format.PixelsPerLine = pixels;
    format.BytesPerLine = bytesPerLine;
    format.Lines = lines;
    format.LastFrame = last;
    return format;
}

// 16-bit samples as SANE delivers them: in the host's byte order.
Bytes HostOrder(const std::vector<std::uint16_t> &samples)
{
    Bytes bytes(samples.size() * 2);
    // Copying the memory instead of shifting keeps whatever order the host uses, so 0xFF00 becomes
    // the bytes 00 FF on a little-endian machine and FF 00 on a big-endian one, and the expected
    // pixels hold on both.
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// Serves both as the input and as the expected pixels of the unknown height case, which works
// because its lines carry no padding.
Bytes Repeat(const Bytes &line, int times)
{
    Bytes bytes;
    for (int i = 0; i < times; ++i)
        bytes.insert(bytes.end(), line.begin(), line.end());
    return bytes;
}

// Feeds every frame in chunks of `chunk` bytes (0: whole).
QImage Build(const std::vector<Frame> &frames, std::size_t chunk)
{
    ImageBuilder builder;
    for (const Frame &frame : frames) {
        EXPECT_EQ(builder.BeginFrame(frame.Format), BuildError::None);
        // The lower bound of 1 keeps the step from being zero when a frame has no data; the loop
        // below then does not run at all.
        const std::size_t step = chunk == 0 ? std::max<std::size_t>(frame.Data.size(), 1) : chunk;
        // The last chunk is cut to what is left: five bytes in chunks of three go in as three and
        // two. Such chunks end inside lines and inside 16-bit samples, so the builder has to carry
        // the rest over to the next call.
        for (std::size_t at = 0; at < frame.Data.size(); at += step)
            EXPECT_EQ(
                builder.Append(frame.Data.data() + at, std::min(step, frame.Data.size() - at)),
                BuildError::None);
        // Each frame is closed before the next begins, and the picture is taken only after the
        // last one, when all three colours of a three-pass scan are in.
        builder.EndFrame();
    }
    return builder.Take();
}

// The picture's pixel bytes without Qt's row alignment.
Bytes Pixels(const QImage &image)
{
    // Enough for the two formats the cases expect; anything other than RGB888 is counted as one
    // byte a pixel.
    const int perPixel = image.format() == QImage::Format_RGB888 ? 3 : 1;
    Bytes bytes;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *line = image.constScanLine(y);
        // Qt aligns rows to four bytes, so a row of two RGB888 pixels occupies eight bytes of
        // which only the first six are copied.
        bytes.insert(bytes.end(), line, line + image.width() * perPixel);
    }
    return bytes;
}

// A stream and the picture it must become. The frames are in the order of delivery, which for
// three passes need not be red, green, blue.
struct Case
{
    std::string name;
    std::vector<Frame> frames;
    QImage::Format format;
    int width, height;
    Bytes pixels; // empty: not compared
};

std::vector<Case> Cases()
{
    const auto gray = FrameKind::Gray;
    const auto rgb = FrameKind::Rgb;
    // The samples of two pixels, one list for each colour pass. The 16-bit case sends the same
    // values doubled into both bytes, 0x0A0A for 10, so it must end in the same interleaved
    // picture.
    const Bytes red{10, 20}, green{30, 40}, blue{50, 60};
    // Pixel by pixel: the first takes the first sample of each pass, 10, 30, 50, and the second
    // takes 20, 40, 60.
    const Bytes interleaved{10, 30, 50, 20, 40, 60};
    // Two different values, so that a line shifted by one byte while the buffer grows would show
    // in the comparison.
    const Bytes line100{7, 9};
    return {
        {"grey 8 bits",
         {{Format(gray, 8, 2, 2, 2), {10, 20, 30, 40}}},
         QImage::Format_Grayscale8,
         2,
         2,
         {10, 20, 30, 40}},
        {"grey lines padded beyond their pixels",
         {{Format(gray, 8, 2, 4, 2), {10, 20, 99, 99, 30, 40, 99, 99}}},
         QImage::Format_Grayscale8,
         2,
         2,
         {10, 20, 30, 40}},
        // 1010 0000 11|00 0000, then a padding byte: a set bit is black.
        {"lineart, ten pixels in three bytes",
         {{Format(gray, 1, 10, 3, 1), {0xA0, 0xC0, 0xFF}}},
         QImage::Format_Grayscale8,
         10,
         1,
         {0, 255, 0, 255, 255, 255, 255, 255, 0, 0}},
        // 0xFF00 scales to 254; read low byte first it would be 1.
        {"grey 16 bits in host order",
         {{Format(gray, 16, 4, 8, 1), HostOrder({0, 65535, 0xFF00, 0x8080})}},
         QImage::Format_Grayscale8,
         4,
         1,
         {0, 255, 254, 128}},
        {"colour 8 bits padded",
         {{Format(rgb, 8, 2, 7, 2), {1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12, 0}}},
         QImage::Format_RGB888,
         2,
         2,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"colour 16 bits",
         {{Format(rgb, 16, 1, 6, 1), HostOrder({65535, 0, 0xFF00})}},
         QImage::Format_RGB888,
         1,
         1,
         {255, 0, 254}},
        {"three passes, red green blue",
         {{Format(FrameKind::Red, 8, 2, 2, 1, false), red},
          {Format(FrameKind::Green, 8, 2, 2, 1, false), green},
          {Format(FrameKind::Blue, 8, 2, 2, 1), blue}},
         QImage::Format_RGB888,
         2,
         1,
         interleaved},
        {"three passes, blue green red, padded and 16 bits",
         {{Format(FrameKind::Blue, 16, 2, 6, 1, false), HostOrder({0x3232, 0x3C3C, 0})},
          {Format(FrameKind::Green, 16, 2, 6, 1, false), HostOrder({0x1E1E, 0x2828, 0})},
          {Format(FrameKind::Red, 16, 2, 6, 1), HostOrder({0x0A0A, 0x1414, 0})}},
         QImage::Format_RGB888,
         2,
         1,
         interleaved},
        {"unknown height grows past its first allocation",
         {{Format(gray, 8, 2, 2, -1), Repeat(line100, 100)}},
         QImage::Format_Grayscale8,
         2,
         100,
         Repeat(line100, 100)},
        {"more lines than announced are kept",
         {{Format(gray, 8, 2, 2, 1), {1, 2, 3, 4}}},
         QImage::Format_Grayscale8,
         2,
         2,
         {1, 2, 3, 4}},
        {"short data is cut to the whole lines received",
         {{Format(gray, 8, 2, 2, 4), {1, 2, 3, 4, 5}}},
         QImage::Format_Grayscale8,
         2,
         2,
         {1, 2, 3, 4}},
        {"a short colour of three passes cuts them all",
         {{Format(FrameKind::Red, 8, 1, 1, 2, false), {1, 2}},
          {Format(FrameKind::Green, 8, 1, 1, 2, false), {3}},
          {Format(FrameKind::Blue, 8, 1, 1, 2), {5, 6}}},
         QImage::Format_RGB888,
         1,
         1,
         {1, 3, 5}},
    };
}

TEST(ImageBuilder, BuildsEachKindOfFrameInAnyChunking)
{
    for (const Case &c : Cases()) {
        // Whole frames, single bytes, and threes, which do not divide the two-byte lines and
        // samples evenly. The result must be the same for each size.
        for (const std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
            SCOPED_TRACE(c.name + ", chunks of " + std::to_string(chunk));
            const QImage image = Build(c.frames, chunk);
            // Fatal, because a null image would only add misleading failures in the checks of its
            // format and size.
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.format(), c.format);
            EXPECT_EQ(image.width(), c.width);
            EXPECT_EQ(image.height(), c.height);
            if (!c.pixels.empty()) {
                EXPECT_EQ(Pixels(image), c.pixels);
            }
        }
    }
}

TEST(ImageBuilder, NoLinesGiveNoPicture)
{
    // The announced height is zero, more than arrives, or unknown. In each case three bytes come
    // for a line of four, so no whole line exists and the picture must be null rather than one row
    // partly filled.
    for (const int lines : {0, 3, -1}) {
        SCOPED_TRACE(lines);
        const QImage image =
            Build({{Format(FrameKind::Gray, 8, 4, 4, lines), {1, 2, 3}}}, 0); // part of a line
        EXPECT_TRUE(image.isNull());
    }
}

// Take both hands over the picture and resets the builder. Without the reset, the second
// BeginFrame would be the Mismatch that RefusesFramesItCannotShow expects for two single-pass
// frames.
TEST(ImageBuilder, TakeStartsAfresh)
{
    ImageBuilder builder;
    ASSERT_EQ(builder.BeginFrame(Format(FrameKind::Gray, 8, 1, 1, 1)), BuildError::None);
    const std::uint8_t byte = 5;
    ASSERT_EQ(builder.Append(&byte, 1), BuildError::None);
    builder.EndFrame();
    EXPECT_EQ(builder.Take().height(), 1);
    // The line count must be back at zero as well, although the picture just taken had one line.
    EXPECT_EQ(builder.Lines(), 0);
    // A single-pass frame is welcome again after Take.
    EXPECT_EQ(builder.BeginFrame(Format(FrameKind::Rgb, 8, 1, 3, 1)), BuildError::None);
}

TEST(ImageBuilder, RefusesFramesItCannotShow)
{
    const struct
    {
        std::string name;
        // The frames before the last must be accepted; they only bring the builder into the state
        // in which the last one is wrong.
        std::vector<FrameFormat> frames; // the last one is refused
        // Unsupported is for a frame that is wrong by itself, TooLarge for one whose size cannot
        // be held, here 2^30 lines of 2^30 bytes, or 2^60 in all, and Mismatch for one that does
        // not fit the frames before it.
        BuildError error;
    } cases[] = {
        {"depth 4", {Format(FrameKind::Gray, 4, 2, 1, 1)}, BuildError::Unsupported},
        {"colour lineart", {Format(FrameKind::Rgb, 1, 8, 3, 1)}, BuildError::Unsupported},
        {"lines shorter than their pixels",
         {Format(FrameKind::Rgb, 8, 2, 5, 1)},
         BuildError::Unsupported},
        {"no pixels", {Format(FrameKind::Gray, 8, 0, 0, 1)}, BuildError::Unsupported},
        {"lines below -1", {Format(FrameKind::Gray, 8, 1, 1, -2)}, BuildError::Unsupported},
        {"a frame kind of the future",
         {Format(FrameKind::Other, 8, 1, 1, 1)},
         BuildError::Unsupported},
        {"beyond memory",
         {Format(FrameKind::Gray, 8, 1 << 30, 1 << 30, 1 << 30)},
         BuildError::TooLarge},
        {"three passes of different widths",
         {Format(FrameKind::Red, 8, 2, 2, 1, false), Format(FrameKind::Green, 8, 3, 3, 1, false)},
         BuildError::Mismatch},
        {"a grey frame after a colour pass",
         {Format(FrameKind::Red, 8, 2, 2, 1, false), Format(FrameKind::Gray, 8, 2, 2, 1)},
         BuildError::Mismatch},
        {"two single-pass frames",
         {Format(FrameKind::Gray, 8, 1, 1, 1), Format(FrameKind::Gray, 8, 1, 1, 1)},
         BuildError::Mismatch},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ImageBuilder builder;
        const std::uint8_t byte = 1;
        // With a single frame i + 1 is already the size, so nothing is fed and the refusal is
        // tested on a fresh builder.
        for (std::size_t i = 0; i + 1 < c.frames.size(); ++i) {
            ASSERT_EQ(builder.BeginFrame(c.frames[i]), BuildError::None);
            builder.Append(&byte, 1);
            builder.EndFrame();
        }
        EXPECT_EQ(builder.BeginFrame(c.frames.back()), c.error);
        // Bytes after a refused frame go nowhere.
        EXPECT_NE(builder.Append(&byte, 1), BuildError::None);
    }
}

} // namespace
