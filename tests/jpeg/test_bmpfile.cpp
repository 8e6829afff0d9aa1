/*
 * Checks the BMP writer and reader against each other, against Qt's BMP loader and against files
 * assembled byte by byte. ReadWhole drains a reader into an RGB888 picture for comparison, and
 * ExpectedBmp gives the exact bytes the writer owes. The fixture holds a temporary folder, whose
 * listing shows whether a write left anything behind. Where reading and writing overlap, a
 * BmpProgress links the two sides: it passes on the path to open, the rows written so far and a
 * failure from either side. Those tests join their thread before they look at its result.
 */
#include "platform/jpeg/bmpfile.h"
#include "tests/jpeg/jpegbytes.h"
#include "tests/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <thread>

using platform::BmpProgress;
using platform::BmpReader;
using platform::BmpStatus;
using platform::PixelLayout;
using platform::WriteBmpFile;
using namespace jpegtest;

namespace {

// Everything a reader hands out, as an RGB888 picture.
QImage ReadWhole(BmpReader &reader)
{
    QImage picture(reader.Width(), reader.Height(), QImage::Format_RGB888);
    // Bgrx rows have a fourth byte that is stepped over and never compared. Files with a palette
    // arrive as three-byte rows, their colours already looked up.
    const int pixelBytes = reader.Layout() == PixelLayout::Bgrx ? 4 : 3;
    std::vector<const uchar *> rows;
    int y = 0;
    for (;;) {
        const BmpStatus read = reader.ReadRows(rows);
        // A failed read returns a null picture, so the caller's comparison fails as well as this
        // check.
        if (!read) {
            ADD_FAILURE() << read.Error();
            return QImage();
        }
        // Success with no rows marks the end of the picture; it is not an error.
        if (rows.empty())
            break;
        for (const uchar *row : rows) {
            // Checked before scanLine, which must not be asked for a line past the last one.
            if (y >= picture.height()) {
                ADD_FAILURE() << "more rows than the picture has";
                return QImage();
            }
            uchar *out = picture.scanLine(y++);
            // Rows arrive from the picture's top whatever the order in the file, with blue first,
            // so the outer two channels change places.
            for (int x = 0; x < picture.width(); ++x, row += pixelBytes, out += 3) {
                out[0] = row[2];
                out[1] = row[1];
                out[2] = row[0];
            }
        }
    }
    // Too few rows are a failure too; without this the remaining lines would keep undefined
    // content.
    EXPECT_EQ(y, picture.height());
    return picture;
}

// QImage's comparison takes the pixel format into account, so both sides are brought to RGB888
// before they are compared.
QImage AsRgb(const QImage &picture)
{
    return picture.convertToFormat(QImage::Format_RGB888);
}

// GoogleTest makes a new fixture for each test, so each starts with an empty folder that goes away
// with dir_.
class BmpFiles : public ::testing::Test
{
public:
    std::string Path(const QString &name) const { return dir_.filePath(name).toStdString(); }
    // With the default name each call replaces the file of the one before, which lets a loop over
    // cases reuse one path.
    std::string Put(const QByteArray &bytes, const char *name = "given.bmp") const
    {
        testsupport::WriteFile(Path(name), bytes.toStdString());
        return Path(name);
    }
    QStringList Files() const { return QDir(dir_.path()).entryList(QDir::Files); }

protected:
    QTemporaryDir dir_;
};

// ---- writing, and reading back ---------------------------------------------

struct WriteCase
{
    const char *name;
    QImage picture;
    // The depth the file must have, not that of the picture: indexed, one-bit and 32-bit pictures
    // are all written with 24 bits, 16-bit grey with 8.
    int bits;
};

TEST_F(BmpFiles, WrittenFilesReadBackExactlyHereAndInQt)
{
    QImage indexed = NoisePicture(9, 6).convertToFormat(QImage::Format_Indexed8);
    const WriteCase cases[] = {
        // Widths 1 to 4 need 1, 2, 3 and 0 bytes of padding in 24 bits.
        {"colour 1 wide", NoisePicture(1, 3), 24},
        {"colour 2 wide", NoisePicture(2, 5), 24},
        {"colour 3 wide", NoisePicture(3, 4), 24},
        {"colour 4 wide", NoisePicture(4, 2), 24},
        {"colour odd", NoisePicture(37, 23), 24},
        // Taller than one block of rows: blocks must come in the right order.
        {"colour several blocks", NoisePicture(1001, 300), 24},
        {"grey 1 wide", NoisePicture(1, 4, QImage::Format_Grayscale8), 8},
        {"grey odd", NoisePicture(37, 23, QImage::Format_Grayscale8), 8},
        {"grey several blocks", NoisePicture(1001, 700, QImage::Format_Grayscale8), 8},
        {"grey 16 bits", NoisePicture(13, 7, QImage::Format_Grayscale16), 8},
        {"rgb32", NoisePicture(13, 7, QImage::Format_RGB32), 24},
        {"argb32", NoisePicture(13, 7, QImage::Format_ARGB32), 24},
        {"indexed", indexed, 24},
        {"one bit", NoisePicture(19, 70, QImage::Format_Mono), 24},
    };
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The path stays the same for all cases, so from the second one on the writer also has a
        // file to replace.
        const std::string path = Path("out.bmp");
        const BmpStatus written = WriteBmpFile(c.picture, path);
        ASSERT_TRUE(written) << written.Error();

        // The size is worked out here apart from the writer. A row of 37 pixels in 24 bits has 888
        // bits, (888 + 31) / 32 = 28 words, so 112 bytes: 111 of pixels and one of padding.
        const qsizetype stride = (qsizetype{c.picture.width()} * c.bits + 31) / 32 * 4;
        // The file header takes 14 bytes and the info header 40; grey adds 256 palette entries of
        // 4 bytes each.
        const qsizetype headers = 54 + (c.bits == 8 ? 1024 : 0);
        EXPECT_EQ(QFile(QString::fromStdString(path)).size(),
                  headers + stride * c.picture.height());

        BmpReader reader;
        const BmpStatus opened = reader.Open(path);
        ASSERT_TRUE(opened) << opened.Error();
        EXPECT_EQ(reader.BitsPerPixel(), c.bits);
        EXPECT_FALSE(reader.TopDown());
        EXPECT_EQ(ReadWhole(reader), AsRgb(c.picture));

        // Qt gives a second opinion: a mistake that writer and reader share would cancel out in
        // the round trip above but show here.
        QImage byQt;
        ASSERT_TRUE(byQt.load(QString::fromStdString(path), "BMP"));
        EXPECT_EQ(AsRgb(byQt), AsRgb(c.picture));
    }
    EXPECT_EQ(Files(), QStringList{"out.bmp"}) << "no temporary file left";
}

TEST_F(BmpFiles, WriterKeepsTheResolution)
{
    QImage picture = NoisePicture(5, 5);
    picture.setDotsPerMeterX(11811); // 300 dpi
    // Twice the horizontal value, so that swapped axes would be noticed.
    picture.setDotsPerMeterY(23622);
    ASSERT_TRUE(WriteBmpFile(picture, Path("dpi.bmp")));
    QImage byQt;
    ASSERT_TRUE(byQt.load(QString::fromStdString(Path("dpi.bmp")), "BMP"));
    EXPECT_EQ(byQt.dotsPerMeterX(), 11811);
    EXPECT_EQ(byQt.dotsPerMeterY(), 23622);
}

TEST_F(BmpFiles, WriterReplacesAnEarlierFileWhole)
{
    const std::string path = Path("scan.bmp");
    // Far longer than the new file, so a writer that only overwrote the start would leave a tail
    // and fail the size check below.
    testsupport::WriteFile(path, std::string(100000, 'x'));
    const QImage picture = NoisePicture(7, 3);
    ASSERT_TRUE(WriteBmpFile(picture, path));
    QImage byQt;
    ASSERT_TRUE(byQt.load(QString::fromStdString(path), "BMP"));
    EXPECT_EQ(AsRgb(byQt), picture);
    // Seven pixels take 21 bytes, padded to 24; three such rows and the headers make 126 bytes.
    EXPECT_EQ(QFile(QString::fromStdString(path)).size(), 54 + 24 * 3);
}

TEST_F(BmpFiles, WriteFailuresLeaveNothingHalfWritten)
{
    const std::string kept = Path("kept.bmp");
    testsupport::WriteFile(kept, "earlier file");
    // 200 rows of 900 bytes make 180000 bytes of pixels, far beyond the limit set below.
    const QImage picture = NoisePicture(300, 200);
    {
        // The inner block ends the limit's life before the checks that follow, so they run without
        // it.
        const FileSizeLimit fullDisk(4096); // the headers fit, the rows do not
        const BmpStatus written = WriteBmpFile(picture, kept);
        EXPECT_FALSE(written);
        // The message must name the folder; the file name in it is left open.
        EXPECT_NE(written.Error().find(dir_.path().toStdString()), std::string::npos)
            << written.Error();
    }
    EXPECT_EQ(testsupport::ReadFile(kept), "earlier file");

    EXPECT_FALSE(WriteBmpFile(picture, Path("no/such/folder/x.bmp")));
    // A picture without pixels must be refused before a file appears under its name; the listing
    // below would show it.
    EXPECT_FALSE(WriteBmpFile(QImage(), Path("null.bmp")));
    EXPECT_EQ(Files(), QStringList{"kept.bmp"});
}

// The file the writer must give, spelled out field by field: bottom-up,
// 24-bit colour or 8-bit grey with a grey palette, rows padded with zeros.
QByteArray ExpectedBmp(const QImage &picture)
{
    // Anything but Grayscale8 is read as RGB888 further down, so pictures in other formats must be
    // converted before they come here.
    const bool grey = picture.format() == QImage::Format_Grayscale8;
    const int width = picture.width();
    const int height = picture.height();
    const qsizetype stride = (qsizetype{width} * (grey ? 8 : 24) + 31) / 32 * 4;
    const qsizetype offset = 54 + (grey ? 1024 : 0);
    // Zeros stand for all that is not set below: the compression field, the reserved fields and
    // the padding of each row.
    QByteArray bytes(offset + stride * height, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLe(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
    PutLe(bytes, 10, static_cast<std::uint32_t>(offset));
    PutLe(bytes, 14, 40);
    PutLe(bytes, 18, static_cast<std::uint32_t>(width));
    // A positive height is what marks the file as bottom-up.
    PutLe(bytes, 22, static_cast<std::uint32_t>(height));
    PutLe(bytes, 26, 1, 2);
    PutLe(bytes, 28, grey ? 8 : 24, 2);
    // The size of the pixels alone, padding included but without headers and palette.
    PutLe(bytes, 34, static_cast<std::uint32_t>(stride * height));
    PutLe(bytes, 38, static_cast<std::uint32_t>(picture.dotsPerMeterX()));
    PutLe(bytes, 42, static_cast<std::uint32_t>(picture.dotsPerMeterY()));
    PutLe(bytes, 46, grey ? 256 : 0);
    // The factor repeats the level in blue, green and red and leaves the fourth byte zero: level
    // 0x80 becomes 80 80 80 00. For colour the condition fails at once and no palette is written.
    for (std::uint32_t i = 0; grey && i < 256; ++i)
        PutLe(bytes, 54 + 4 * qsizetype{i}, i * 0x010101u);
    for (int y = 0; y < height; ++y) {
        const uchar *from = picture.constScanLine(y);
        // The top row goes last: with 23 rows, row 0 lands in place 22 and row 22 directly after
        // the headers.
        char *to = bytes.data() + offset + (height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            if (grey) {
                to[x] = static_cast<char>(from[x]);
                continue;
            }
            to[3 * x] = static_cast<char>(from[3 * x + 2]);
            to[3 * x + 1] = static_cast<char>(from[3 * x + 1]);
            to[3 * x + 2] = static_cast<char>(from[3 * x]);
        }
    }
    return bytes;
}

// The argument is a copy, so the resolution is set without touching the caller's picture. Two
// unequal values let ExpectedBmp catch a swap of the two fields.
QImage WithResolution(QImage picture)
{
    picture.setDotsPerMeterX(11811);
    picture.setDotsPerMeterY(23622);
    return picture;
}

// Pictures whose rows need padding, in one block of rows and in several.
std::vector<std::pair<const char *, QImage>> PaddedPictures()
{
    // Widths 1, 37 and 1001 all leave a partial word at the end of a row: 1001 pixels take 3003
    // bytes in colour, padded to 3004, and 1001 in grey, padded to 1004.
    return {
        {"colour, 1 wide", WithResolution(NoisePicture(1, 3))},
        {"colour, odd", WithResolution(NoisePicture(37, 23))},
        {"colour, several blocks", WithResolution(NoisePicture(1001, 300))},
        {"grey, odd", WithResolution(NoisePicture(37, 23, QImage::Format_Grayscale8))},
        {"grey, several blocks",
         WithResolution(NoisePicture(1001, 700, QImage::Format_Grayscale8))},
    };
}

// Comparing whole files also covers what a round trip would let pass, such as the size fields and
// the content of the padding.
TEST_F(BmpFiles, WrittenFilesHoldExactlyTheseBytes)
{
    for (const auto &[name, picture] : PaddedPictures()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(WriteBmpFile(picture, Path("out.bmp")));
        EXPECT_EQ(QByteArray::fromStdString(testsupport::ReadFile(Path("out.bmp"))),
                  ExpectedBmp(picture));
    }
}

// ---- a reader following the writer -----------------------------------------

TEST_F(BmpFiles, ReaderFollowsTheWriterRowForRow)
{
    auto cases = PaddedPictures();
    // Added here and not in PaddedPictures because its file has to be compared with an 8-bit
    // conversion, which ExpectedBmp does not make.
    cases.emplace_back("grey 16 bits, converted a band at a time",
                       NoisePicture(13, 200, QImage::Format_Grayscale16));
    for (const auto &[name, picture] : cases) {
        SCOPED_TRACE(name);
        const std::string path = Path("scan.bmp");
        BmpProgress progress;
        // Begins as a failure, so only a result from the writer can turn it into success. The
        // thread sets it, and it may be read only after the join.
        BmpStatus written = BmpStatus::Failed("not run");
        std::thread writer([&] { written = WriteBmpFile(picture, path, &progress); });
        // Blocks until the writer has a file worth opening; no value means that it failed first.
        // The reader takes this path and not the target's, because the target keeps its earlier
        // content until the write succeeds.
        const std::optional<std::string> readable = progress.WaitReadable();
        ASSERT_TRUE(readable);
        BmpReader reader;
        const BmpStatus opened = reader.Open(*readable);
        // Follow has to come before the first ReadRows, or the reader would take rows that are not
        // written yet. If the open failed, the writer is told, so that it stops and the join
        // returns.
        if (opened)
            reader.Follow(progress);
        else
            progress.Fail();
        const QImage read = opened ? ReadWhole(reader) : QImage();
        // Joined before the assertions below, since a failing ASSERT leaves the test at once and
        // destroying a thread that is still joinable ends the program.
        writer.join();
        ASSERT_TRUE(opened) << opened.Error();
        ASSERT_TRUE(written) << written.Error();
        EXPECT_EQ(read, AsRgb(picture));
        // The file holds 8-bit grey, so the expected bytes are built from the same conversion.
        const QImage expected = picture.format() == QImage::Format_Grayscale16
                                    ? picture.convertToFormat(QImage::Format_Grayscale8)
                                    : picture;
        EXPECT_EQ(QByteArray::fromStdString(testsupport::ReadFile(path)), ExpectedBmp(expected));
        EXPECT_EQ(Files(), QStringList{"scan.bmp"}) << "no temporary file left";
        // The next case starts in an empty folder again.
        QFile::remove(QString::fromStdString(path));
    }
}

TEST_F(BmpFiles, ReaderStopsWhereTheWriterFailed)
{
    // The file is whole, but the writer has told of half its rows only and
    // then fails: the reader hands out no row beyond, and does not hang.
    const QImage picture = NoisePicture(1001, 300);
    const std::string path = Path("scan.bmp");
    ASSERT_TRUE(WriteBmpFile(picture, path));
    BmpProgress progress;
    // The test plays the writer's part itself, so the number of rows announced is known exactly.
    progress.Readable(path);
    progress.RowsWritten(150);
    BmpReader reader;
    ASSERT_TRUE(reader.Open(path));
    reader.Follow(progress);

    std::thread failing;
    std::vector<const uchar *> rows;
    BmpStatus read = BmpStatus::Ok();
    int total = 0;
    // The loop ends on an error as well as at the end of the picture; the check of the last status
    // below tells the two apart.
    while ((read = reader.ReadRows(rows)) && !rows.empty()) {
        for (const uchar *row : rows) {
            // The reader's first byte is blue, which RGB888 keeps in third place. One channel of
            // noise is enough to show a row out of order.
            EXPECT_EQ(row[0], picture.constScanLine(total)[2]) << "row " << total;
            ++total;
        }
        // The failure comes only after a first batch has arrived, so some rows are sure to be
        // handed out. It comes from another thread because the reader may by then be waiting for
        // row 151.
        if (!failing.joinable())
            failing = std::thread([&progress] { progress.Fail(); });
    }
    // If the first read already failed, no thread was started and there is nothing to join.
    if (failing.joinable())
        failing.join();
    EXPECT_FALSE(read);
    EXPECT_GT(total, 0);
    // Only a bound is checked, as the failure may arrive before the reader has taken all 150 rows.
    EXPECT_LE(total, 150);
}

TEST_F(BmpFiles, WriterStopsWhenTheReaderGivesUp)
{
    const std::string path = Path("scan.bmp");
    testsupport::WriteFile(path, "earlier file");
    BmpProgress progress;
    BmpStatus written = BmpStatus::Ok();
    std::thread writer([&] {
        written = WriteBmpFile(NoisePicture(1001, 700, QImage::Format_Grayscale8), path, &progress);
    });
    // Waiting first makes the failure reach a writer that has already begun its file. The answer
    // is stored and checked after the join, so that no assertion can leave while the thread runs.
    const bool readable = progress.WaitReadable().has_value();
    progress.Fail();
    writer.join();
    EXPECT_TRUE(readable);
    EXPECT_FALSE(written);
    // A write that was given up must leave the earlier file as it was, and the listing below shows
    // that its own attempt is gone too.
    EXPECT_EQ(testsupport::ReadFile(path), "earlier file");
    EXPECT_EQ(Files(), QStringList{"scan.bmp"});
}

// ---- files written elsewhere -----------------------------------------------

struct LayoutCase
{
    const char *name;
    BmpLayout layout;
    // The form in which the reader must hand out rows, which differs from the file's depth for 8
    // bits: those come out as Bgr.
    PixelLayout rows;
};

TEST_F(BmpFiles, ReadsTheLayoutsOtherProgramsWrite)
{
    // 64 colours at most, so an 8-bit palette can hold the picture.
    QImage few = NoisePicture(31, 300);
    // The mask keeps the top two bits, so each channel has four values and the picture at most 4 *
    // 4 * 4 = 64 colours. The added 0, 16 or 32 marks red, green and blue, so swapped channels
    // cannot pass: a green byte of 0xB7 becomes 0x80 | 0x10 = 0x90.
    for (int y = 0; y < few.height(); ++y)
        for (int i = 0; i < 3 * few.width(); ++i)
            few.scanLine(y)[i] = static_cast<uchar>((few.scanLine(y)[i] & 0xC0) | (i % 3) << 4);
    const LayoutCase cases[] = {
        {"24 bits bottom-up", {24, false, 40, 0}, PixelLayout::Bgr},
        {"24 bits top-down", {24, true, 40, 0}, PixelLayout::Bgr},
        {"32 bits", {32, false, 40, 0}, PixelLayout::Bgrx},
        {"32 bits top-down", {32, true, 40, 0}, PixelLayout::Bgrx},
        {"32 bits with masks after the header", {32, false, 40, 3}, PixelLayout::Bgrx},
        {"32 bits, V5 header with masks", {32, false, 124, 3}, PixelLayout::Bgrx},
        {"24 bits, V4 header", {24, true, 108, 0}, PixelLayout::Bgr},
        {"8 bits colour palette", {8, false, 40, 0}, PixelLayout::Bgr},
        {"8 bits top-down", {8, true, 40, 0}, PixelLayout::Bgr},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.name);
        BmpReader reader;
        const BmpStatus opened = reader.Open(Put(BuildBmp(few, c.layout)));
        ASSERT_TRUE(opened) << opened.Error();
        // Size and height are the same for both row orders: a top-down file stores -300, but the
        // reader reports 300 and tells the order through TopDown.
        EXPECT_EQ(reader.Width(), 31);
        EXPECT_EQ(reader.Height(), 300);
        EXPECT_EQ(reader.TopDown(), c.layout.topDown);
        EXPECT_EQ(reader.Layout(), c.rows);
        EXPECT_EQ(ReadWhole(reader), few);
    }
}

TEST_F(BmpFiles, PaletteIndicesBeyondThePaletteAreBlack)
{
    QImage black(2, 1, QImage::Format_RGB888);
    black.fill(Qt::black);
    // A single colour gives a palette of one entry, and both pixels have index 0.
    QByteArray bytes = BuildBmp(black, {8, false, 40, 0});
    // One palette entry, made white; the second pixel points past it.
    const qsizetype palette = 54;
    const qsizetype pixels = palette + 4;
    // Guards the offsets used below: headers, one palette entry and one row of two indices padded
    // to four bytes.
    ASSERT_EQ(bytes.size(), pixels + 4);
    // White, so that black in the second pixel cannot have come from the palette.
    bytes[palette] = bytes[palette + 1] = bytes[palette + 2] = static_cast<char>(0xFF);
    bytes[pixels + 1] = static_cast<char>(200);
    BmpReader reader;
    ASSERT_TRUE(reader.Open(Put(bytes)));
    const QImage picture = ReadWhole(reader);
    EXPECT_EQ(picture.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(1, 0), qRgb(0, 0, 0));
}

// ---- damaged and hostile files ---------------------------------------------

TEST_F(BmpFiles, DamagedHeadersAreRefused)
{
    // The sound file has 54 bytes of headers and four rows of 16 bytes, 118 in all; the cuts below
    // are measured against that.
    const QByteArray good = BuildBmp(NoisePicture(5, 4));
    // Its palette holds only the greys that occur, at most 20 for 20 pixels, so the whole file is
    // shorter than 300 bytes.
    const QByteArray grey = BuildBmp(NoisePicture(5, 4, QImage::Format_Grayscale8), {8});
    // Works on a copy, so the sound file stays as it is for the next case, and calls can be nested
    // to change several fields.
    const auto with = [](QByteArray bytes, qsizetype at, std::uint32_t value, int size = 4) {
        PutLe(bytes, at, value, size);
        return bytes;
    };
    // The fields changed are, by offset: 10 start of the pixels, 14 header size, 18 width, 22
    // height, 26 planes, 28 bits, 30 compression, 46 palette entries. At 65500 by 65500 in 24 bits
    // the pixels would take 196500 * 65500 bytes, about 12.9 billion, which no longer fits 32
    // bits.
    const std::pair<const char *, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"signature alone", "BM"},
        {"file header alone", good.left(14)},
        {"info header cut", good.left(53)},
        {"last pixel byte missing", good.chopped(1)},
        {"half the rows", good.left(54 + 2 * 16)},
        {"not BM", with(good, 0, 'P' | 'K' << 8, 2)},
        {"core header of 12 bytes", with(good, 14, 12)},
        {"header larger than any", with(good, 14, 200)},
        {"header larger than the file", with(good, 14, 124)},
        {"width 0", with(good, 18, 0)},
        {"width negative", with(good, 18, static_cast<std::uint32_t>(-5))},
        {"width beyond sense", with(good, 18, 70000)},
        {"height 0", with(good, 22, 0)},
        {"height beyond sense", with(good, 22, 70000)},
        {"height hugely negative", with(good, 22, static_cast<std::uint32_t>(-70000))},
        {"height most negative", with(good, 22, 0x80000000u)},
        {"two planes", with(good, 26, 2, 2)},
        {"16 bits", with(good, 28, 16, 2)},
        {"4 bits", with(good, 28, 4, 2)},
        {"0 bits", with(good, 28, 0, 2)},
        {"run-length compressed", with(good, 30, 1)},
        {"bitfields on 24 bits", with(good, 30, 3)},
        {"jpeg inside", with(good, 30, 4)},
        {"offset past the end", with(good, 10, 100000)},
        {"offset beyond 4 GB arithmetic", with(good, 10, 0xFFFFFFF0u)},
        {"offset inside the header", with(good, 10, 20)},
        // 65500 x 65500 pixels claimed by a file of a few bytes: refused before
        // anything of that size is allocated.
        {"size overflow", with(with(good, 18, 65500), 22, 65500)},
        {"32-bit size overflow", with(with(with(good, 18, 65500), 22, 65500), 28, 32, 2)},
        {"palette of 300", with(grey, 46, 300)},
        {"palette over the pixels", with(grey, 10, 54 + 4)},
        {"palette past the end", with(grey.left(300), 46, 256)},
        {"32 bits with odd masks",
         with(with(with(BuildBmp(NoisePicture(5, 4), {32, false, 40, 3}), 54, 0xFF), 58, 0xFF00),
              62, 0xFF0000)},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        BmpReader reader;
        const BmpStatus opened = reader.Open(Put(bytes));
        EXPECT_FALSE(opened);
        EXPECT_FALSE(opened.Error().empty());
        // Success with no rows would look like the proper end of a picture, so after a refusal the
        // read itself must fail.
        std::vector<const uchar *> rows;
        EXPECT_FALSE(reader.ReadRows(rows)) << "a refused file has no rows";
    }
}

TEST_F(BmpFiles, FilesThatCannotBeOpenedAreRefused)
{
    BmpReader reader;
    const BmpStatus missing = reader.Open(Path("missing.bmp"));
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.Error().find("missing.bmp"), std::string::npos) << missing.Error();
    // A folder does exist under that name, so a check for existence alone would let it through.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.bmp"));
    EXPECT_FALSE(reader.Open(Path("folder.bmp")));
}

TEST_F(BmpFiles, FileCutWhileBeingReadIsAnError)
{
    // 1000 pixels take exactly 3000 bytes, so rows have no padding and the cut below falls between
    // two rows.
    const std::string path = Put(BuildBmp(NoisePicture(1000, 400)));
    BmpReader reader;
    ASSERT_TRUE(reader.Open(path));
    // The cut comes after Open has accepted the full size, so the loss can only be noticed while
    // reading. In a bottom-up file the missing second half holds the picture's top 200 rows, the
    // ones handed out first.
    ASSERT_TRUE(QFile::resize(QString::fromStdString(path), 54 + 3000 * 200));
    std::vector<const uchar *> rows;
    BmpStatus read = BmpStatus::Ok();
    int total = 0;
    while ((read = reader.ReadRows(rows)) && !rows.empty())
        total += static_cast<int>(rows.size());
    EXPECT_FALSE(read);
    EXPECT_LT(total, 400);
}

TEST_F(BmpFiles, RandomlyDamagedHeadersNeverCrash)
{
    // Whatever the header says, the reader either refuses the file or hands
    // out exactly the rows it announced.
    const QByteArray good = BuildBmp(NoisePicture(6, 5, QImage::Format_Grayscale8), {8});
    // A fixed seed repeats the same damage on each run, so the round number in a failure message
    // is enough to find the case.
    std::mt19937 random(5);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes = good;
        // One to three bytes change per round, within the 54 header bytes and the first six of the
        // palette; a byte may be hit twice or get its old value.
        for (int i = 0; i < 1 + round % 3; ++i)
            bytes[static_cast<qsizetype>(random() % 60)] = static_cast<char>(random() & 0xFF);
        BmpReader reader;
        if (!reader.Open(Put(bytes)))
            continue;
        std::vector<const uchar *> rows;
        int total = 0;
        // A failed read ends the loop as well, and the count then falls short of the height. A
        // file that was accepted must therefore deliver all its rows.
        while (reader.ReadRows(rows) && !rows.empty())
            total += static_cast<int>(rows.size());
        EXPECT_EQ(total, reader.Height()) << "round " << round;
    }
}

} // namespace
