/*
 * Feeds pictures to the encoder row by row and holds the result against the same picture saved
 * whole through TJPEGImage, where the two have to match byte for byte. RowsOf rearranges RGB
 * pixels into a layout, EncodeRows pushes them through in blocks, and Whole supplies the expected
 * bytes; other tests decode the result and allow a small pixel difference instead, since JPEG is
 * lossy. An encoder takes Start, then rows, then Finish. The last two tests break or abandon that
 * order and then encode a good picture with the same object, so leftover state would show.
 */
#include "platform/jpeg/jpeg.h"
#include "platform/jpeg/jpeglineencoder.h"
#include "tests/jpeg/jpegbytes.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

using platform::JpegError;
using platform::JpegLineEncoder;
using platform::PixelLayout;
using platform::TJPEGImage;
using namespace jpegtest;

namespace {

// The picture's rows rearranged into the given layout.
std::vector<std::vector<uchar>> RowsOf(const QImage &rgb, PixelLayout layout)
{
    std::vector<std::vector<uchar>> rows;
    for (int y = 0; y < rgb.height(); ++y) {
        // QImage pads scan lines to a multiple of four bytes, so the pointer is fetched anew for
        // each row: at width 61, 183 pixel bytes are followed by one byte of padding.
        const uchar *in = rgb.constScanLine(y);
        std::vector<uchar> row;
        for (int x = 0; x < rgb.width(); ++x, in += 3) {
            // The input is read as three bytes per pixel, red first. The last branch takes
            // whatever is neither Rgb nor Bgr, and its filler byte is not zero so that an encoder
            // mixing it into a colour would change the output.
            if (layout == PixelLayout::Rgb)
                row.insert(row.end(), {in[0], in[1], in[2]});
            else if (layout == PixelLayout::Bgr)
                row.insert(row.end(), {in[2], in[1], in[0]});
            else
                row.insert(row.end(), {in[2], in[1], in[0], 0x5A});
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

QByteArray EncodeRows(const std::vector<std::vector<uchar>> &rows, int width, PixelLayout layout,
                      int block)
{
    JpegLineEncoder encoder;
    encoder.Start(width, static_cast<int>(rows.size()), layout);
    // These pointers borrow from rows, which has to stay unchanged until the last WriteLines.
    std::vector<const uchar *> pointers;
    for (const auto &row : rows)
        pointers.push_back(row.data());
    // The last block may be shorter: 45 rows in blocks of 7 go out as six blocks of 7 and one of
    // 3. A block of 0 would never advance.
    for (std::size_t y = 0; y < pointers.size(); y += static_cast<std::size_t>(block)) {
        const auto count =
            std::min<std::size_t>(static_cast<std::size_t>(block), pointers.size() - y);
        encoder.WriteLines(pointers.data() + y, static_cast<int>(count));
    }
    EXPECT_EQ(encoder.RowsWritten(), static_cast<int>(rows.size()));
    return encoder.Finish();
}

// Neither this nor EncodeRows names a quality, so the byte comparisons also need the defaults of
// both classes to agree.
QByteArray Whole(const QImage &picture)
{
    TJPEGImage jpeg;
    jpeg.Assign(picture);
    return jpeg.SaveToBytes();
}

TEST(LineEncoder, EveryLayoutAndBlockSizeGivesTheSameJpeg)
{
    // Neither side is a multiple of 16, the size of a coding unit with 2 x 2 sampling, so the
    // padding at the right and bottom edges is compared too.
    const QImage picture = ColourPicture(61, 45);
    const QByteArray expected = Whole(picture);
    for (const PixelLayout layout : {PixelLayout::Rgb, PixelLayout::Bgr, PixelLayout::Bgrx}) {
        const auto rows = RowsOf(picture, layout);
        for (const int block : {1, 7, 45}) {
            SCOPED_TRACE("layout " + std::to_string(static_cast<int>(layout)) + ", block " +
                         std::to_string(block));
            EXPECT_EQ(EncodeRows(rows, 61, layout, block), expected);
        }
    }
}

TEST(LineEncoder, ColourIsBaselineWithHalvedChroma)
{
    // cjpeg's defaults: luma sampled 2 x 2, both chroma components 1 x 1.
    const QImage picture = ColourPicture();
    const QByteArray bytes = EncodeRows(RowsOf(picture, PixelLayout::Bgr), 37, PixelLayout::Bgr, 4);
    // 0xC0 marks a baseline frame header; a progressive picture would carry another marker and
    // stop the test here.
    const auto frame = FindSegment(bytes, 0xC0);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(FrameComponents(bytes), 3);
    // Marker 2 bytes, length 2, precision 1, height 2, width 2 and component count 1 make 10.
    // Three bytes per component follow, the sampling factors second, hence +1, +4 and +7.
    const qsizetype first = frame->offset + 10;
    EXPECT_EQ(bytes.mid(first + 1, 1), Bytes({0x22}));
    EXPECT_EQ(bytes.mid(first + 4, 1), Bytes({0x11}));
    EXPECT_EQ(bytes.mid(first + 7, 1), Bytes({0x11}));
    TJPEGImage decoded;
    decoded.LoadFromBytes(bytes);
    EXPECT_LE(MaxDifference(decoded.ToImage(), picture), 12);
}

TEST(LineEncoder, GreyRowsBecomeColourOrGrey)
{
    const QImage grey = GreyPicture();
    for (const bool greyOutput : {false, true}) {
        SCOPED_TRACE(greyOutput ? "grey output" : "colour output");
        JpegLineEncoder encoder;
        encoder.Start(grey.width(), grey.height(), PixelLayout::Grey, 90, greyOutput);
        for (int y = 0; y < grey.height(); ++y)
            encoder.WriteLine(grey.constScanLine(y));
        const QByteArray bytes = encoder.Finish();
        EXPECT_EQ(FrameComponents(bytes), greyOutput ? 1 : 3);
        TJPEGImage decoded;
        decoded.LoadFromBytes(bytes);
        EXPECT_LE(MaxDifference(decoded.ToImage(), grey), 4);
    }
}

TEST(LineEncoder, MisuseIsAnErrorAndTheEncoderStaysUsable)
{
    const QImage picture = ColourPicture(16, 8);
    const uchar *const row = picture.constScanLine(0);
    struct Case
    {
        const char *name;
        std::function<void(JpegLineEncoder &)> misuse;
        bool libjpegError; // JpegError rather than std::logic_error
    };
    // The flag separates calls made out of order from pictures that cannot be encoded. JPEG keeps
    // its dimensions in 16 bits, so a width of 70000 does not fit.
    const Case cases[] = {
        {"rows before start", [&](JpegLineEncoder &e) { e.WriteLine(row); }, false},
        {"finish before start", [](JpegLineEncoder &e) { e.Finish(); }, false},
        {"too many rows",
         [&](JpegLineEncoder &e) {
             e.Start(16, 2, PixelLayout::Rgb);
             const uchar *const rows[] = {row, row, row};
             e.WriteLines(rows, 3);
         },
         false},
        {"rows missing",
         [&](JpegLineEncoder &e) {
             e.Start(16, 8, PixelLayout::Rgb);
             e.WriteLine(row);
             e.Finish();
         },
         true},
        {"width 0", [](JpegLineEncoder &e) { e.Start(0, 8, PixelLayout::Rgb); }, true},
        {"negative height", [](JpegLineEncoder &e) { e.Start(16, -8, PixelLayout::Rgb); }, true},
        {"wider than JPEG allows", [](JpegLineEncoder &e) { e.Start(70000, 8, PixelLayout::Rgb); },
         true},
    };
    const QByteArray expected = Whole(picture);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JpegLineEncoder encoder;
        if (c.libjpegError)
            EXPECT_THROW(c.misuse(encoder), JpegError);
        else
            EXPECT_THROW(c.misuse(encoder), std::logic_error);
        // The same object that has just thrown must now give a complete picture, with nothing
        // carried over from the failed one.
        encoder.Start(16, 8, PixelLayout::Rgb);
        for (int y = 0; y < 8; ++y)
            encoder.WriteLine(picture.constScanLine(y));
        EXPECT_EQ(encoder.Finish(), expected);
    }
}

TEST(LineEncoder, StartDropsAnUnfinishedPicture)
{
    const QImage picture = ColourPicture();
    JpegLineEncoder encoder;
    // Size and layout both differ from the second picture, so anything kept from this one would
    // spoil the comparison below.
    encoder.Start(5, 5, PixelLayout::Grey);
    encoder.WriteLine(GreyPicture(5, 5).constScanLine(0));
    encoder.Start(picture.width(), picture.height(), PixelLayout::Rgb);
    EXPECT_EQ(encoder.RowsWritten(), 0);
    for (int y = 0; y < picture.height(); ++y)
        encoder.WriteLine(picture.constScanLine(y));
    EXPECT_EQ(encoder.Finish(), Whole(picture));
}

} // namespace
