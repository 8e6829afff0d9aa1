/*
 * Checks the density rewrite in a JPEG's JFIF header and the two ways from a picture to a JPEG
 * file: converting a BMP already on disk, and converting it while it is being written. Encoded
 * gives the untouched bytes, WithDensity the rewritten ones, and Changes names the bytes that
 * differ. The BMP tests work in a temporary folder owned by the fixture and compare results with
 * the same picture sent through TJPEGImage or through the two separate steps. A conversion uses up
 * its BMP, on success and on failure, so a test that converts twice writes it twice.
 */
#include "platform/jpeg/bmpfile.h"
#include "platform/jpeg/jpeg.h"
#include "shared/jfif.h"
#include "tests/jpeg/jpegbytes.h"
#include "tests/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using jfif::ConvertBmpToJpeg;
using jfif::SetJfifDensity;
using jfif::WriteBmpAndConvertToJpeg;
using platform::TJPEGImage;
using namespace jpegtest;

namespace {

QByteArray Encoded(const QImage &picture = ColourPicture())
{
    TJPEGImage jpeg;
    jpeg.Assign(picture);
    return jpeg.SaveToBytes();
}

// Runs the rewrite on data loaded as it is and returns what the object holds.
QByteArray WithDensity(const QByteArray &bytes, std::uint16_t x, std::uint16_t y)
{
    TJPEGImage jpeg;
    // Loaded bytes are kept as they are instead of being encoded again, so a difference between
    // input and result comes from the density rewrite alone.
    jpeg.LoadFromBytes(bytes);
    SetJfifDensity(jpeg, x, y);
    return jpeg.SaveToBytes();
}

// Bytes differing between two equally long arrays, as "offset:old>new".
std::vector<std::string> Changes(const QByteArray &before, const QByteArray &after)
{
    std::vector<std::string> changes;
    // Arrays of unequal length give this single entry, which matches no list of offsets, and the
    // loop never reads past the shorter array.
    if (before.size() != after.size())
        return {"sizes differ"};
    // Offsets come out in rising order, ready to compare with a literal list. The casts matter
    // where char is signed: 0xAB would otherwise print as -85 instead of 171.
    for (qsizetype i = 0; i < before.size(); ++i)
        if (before[i] != after[i])
            changes.push_back(std::to_string(i) + ":" +
                              std::to_string(static_cast<std::uint8_t>(before[i])) + ">" +
                              std::to_string(static_cast<std::uint8_t>(after[i])));
    return changes;
}

// Puts a comment segment of `size` bytes in all right after SOI, moving the
// JFIF identifier from offset 6 to 6 + size.
QByteArray WithLeadingComment(const QByteArray &jpeg, qsizetype size)
{
    // Marker and length field take two bytes each, so the payload is size - 4 and size must be at
    // least 4. With size 39 the payload is 35 bytes and the identifier moves to 45.
    return jpeg.left(2) + MakeSegment(0xFE, QByteArray(size - 4, 'x')) + jpeg.mid(2);
}

TEST(SetJfifDensity, EncodesAndWritesUnitsAndDensities)
{
    TJPEGImage jpeg;
    jpeg.Assign(ColourPicture());
    // The object holds only a picture at this point, so the call has to encode it before there is
    // a header to rewrite. 300 is 0x012C, stored as 1 and 44.
    SetJfifDensity(jpeg, 300, 300);
    const QByteArray bytes = jpeg.SaveToBytes();

    // Identifier at 6, so units and densities are bytes 13 to 17; the version
    // (11, 12) and thumbnail size (18, 19) stay as libjpeg wrote them.
    EXPECT_EQ(Changes(Encoded(), bytes),
              (std::vector<std::string>{"13:0>1", "14:0>1", "15:1>44", "16:0>1", "17:1>44"}));
    EXPECT_EQ(bytes.mid(13, 5), Bytes({0x01, 0x01, 0x2C, 0x01, 0x2C}));
    EXPECT_EQ(jpeg.ToImage().size(), QSize(37, 23)) << "the object holds the rewritten data";

    const QTemporaryDir dir;
    const std::string path = dir.filePath("d.jpg").toStdString();
    jpeg.SaveToFile(path);
    EXPECT_EQ(testsupport::ReadFile(path), bytes.toStdString());
}

TEST(SetJfifDensity, DensitiesAreBigEndianXThenY)
{
    // Four different byte values show both byte order and axis order; equal densities would hide
    // swapped axes.
    const QByteArray bytes = WithDensity(Encoded(), 0x1234, 0xABCD);
    EXPECT_EQ(bytes.mid(13, 5), Bytes({0x01, 0x12, 0x34, 0xAB, 0xCD}));
}

TEST(SetJfifDensity, UsesTheObjectsOwnSettings)
{
    TJPEGImage jpeg;
    jpeg.SetQuality(80);
    jpeg.SetGrayscale(true);
    jpeg.Assign(ColourPicture());
    SetJfifDensity(jpeg, 150, 150);
    const QByteArray bytes = jpeg.SaveToBytes();
    EXPECT_EQ(FrameComponents(bytes), 1);
    EXPECT_EQ(bytes.mid(13, 5), Bytes({0x01, 0x00, 0x96, 0x00, 0x96}));
}

TEST(SetJfifDensity, OnlyTheFirst50BytesAreSearched)
{
    const QByteArray plain = Encoded();
    struct Case
    {
        qsizetype identifierAt;
        bool rewritten;
    };
    // At 45 the whole "JFIF\0" lies within bytes 0..49; at 46 its zero does not.
    for (const Case c : {Case{20, true}, Case{45, true}, Case{46, false}, Case{60, false}}) {
        SCOPED_TRACE(c.identifierAt);
        const QByteArray before = WithLeadingComment(plain, c.identifierAt - 6);
        ASSERT_EQ(before.mid(c.identifierAt, 5), QByteArray("JFIF", 5));
        const QByteArray after = WithDensity(before, 300, 300);
        if (c.rewritten)
            EXPECT_EQ(Changes(before, after).size(), 5u);
        else
            EXPECT_EQ(after, before);
        // The units byte lies 7 after the identifier's start: 5 bytes of identifier with its zero,
        // then 2 of version. With the identifier at 20, bytes 27 to 31 are checked.
        EXPECT_EQ(after.mid(c.identifierAt + 7, 5),
                  c.rewritten ? Bytes({1, 1, 0x2C, 1, 0x2C}) : before.mid(c.identifierAt + 7, 5));
    }
}

TEST(SetJfifDensity, JpegWithoutJfifIsLeftAlone)
{
    // An EXIF-style file: the APP0 segment replaced by an APP1 one.
    const QByteArray plain = Encoded();
    const auto app0 = FindSegment(plain, 0xE0);
    // The new segment goes right after the two bytes of SOI, and the rest is taken from behind the
    // old APP0. The length 8 is given because the text has zeros inside and would otherwise end
    // after "Exif".
    const QByteArray exif = plain.left(2) + MakeSegment(0xE1, QByteArray("Exif\0\0MM", 8)) +
                            plain.mid(app0->offset + app0->length);
    EXPECT_EQ(WithDensity(exif, 300, 300), exif);
}

// ---- BMP to JPEG -----------------------------------------------------------

class ConvertBmp : public ::testing::Test
{
public:
    // The helpers are public because the failure cases call them through a plain ConvertBmp
    // reference, which gives a derived test no access to protected members.
    std::string Path(const char *name) const { return dir_.filePath(name).toStdString(); }

    std::string WriteBmp(const QImage &picture, const char *name = "scan.bmp") const
    {
        const std::string path = Path(name);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and won't compile in a
        // function that returns a string.
        EXPECT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
        return path;
    }

    static bool Exists(const std::string &path)
    {
        return QFile::exists(QString::fromStdString(path));
    }
    static QByteArray Read(const std::string &path)
    {
        return QByteArray::fromStdString(testsupport::ReadFile(path));
    }

protected:
    QTemporaryDir dir_;
};

TEST_F(ConvertBmp, WritesColourJpegWithDensityAndDeletesTheBmp)
{
    const QImage picture = ColourPicture();
    const std::string bmp = WriteBmp(picture);
    const std::string jpg = Path("scan.jpg");
    ASSERT_TRUE(ConvertBmpToJpeg(bmp, jpg, 300));

    EXPECT_FALSE(Exists(bmp));
    const QByteArray bytes = Read(jpg);
    EXPECT_EQ(bytes.mid(13, 5), Bytes({0x01, 0x01, 0x2C, 0x01, 0x2C}));
    EXPECT_EQ(FrameComponents(bytes), 3);
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(bytes);
    EXPECT_LE(MaxDifference(jpeg.ToImage(), picture), 12);
    // Quality 90 unless told otherwise.
    EXPECT_EQ(bytes, WithDensity(Encoded(picture), 300, 300));
}

TEST_F(ConvertBmp, GreyBmpBecomesThreeComponents)
{
    const std::string bmp = WriteBmp(GreyPicture());
    ASSERT_TRUE(ConvertBmpToJpeg(bmp, Path("grey.jpg"), 100));
    EXPECT_EQ(FrameComponents(Read(Path("grey.jpg"))), 3);
}

TEST_F(ConvertBmp, WithoutDensityKeepsLibjpegsHeader)
{
    const std::string bmp = WriteBmp(ColourPicture());
    ASSERT_TRUE(ConvertBmpToJpeg(bmp, Path("plain.jpg"), std::nullopt));
    EXPECT_FALSE(Exists(bmp));
    EXPECT_EQ(Read(Path("plain.jpg")).mid(13, 5), Bytes({0x00, 0x00, 0x01, 0x00, 0x01}));
}

TEST_F(ConvertBmp, QualityIsPassedOn)
{
    const QImage picture = ColourPicture(120, 90);
    ASSERT_TRUE(ConvertBmpToJpeg(WriteBmp(picture, "a.bmp"), Path("q90.jpg"), std::nullopt));
    ASSERT_TRUE(ConvertBmpToJpeg(WriteBmp(picture, "b.bmp"), Path("q40.jpg"), std::nullopt, 40));
    EXPECT_LT(Read(Path("q40.jpg")).size(), Read(Path("q90.jpg")).size());
}

TEST_F(ConvertBmp, FailuresReturnFalseDeleteTheBmpAndWriteNothing)
{
    struct Case
    {
        const char *name;
        std::function<std::string(ConvertBmp &)> makeBmp; // returns the BMP path
        std::string target;
    };
    testsupport::WriteFile(Path("a-file"), "x");
    const Case cases[] = {
        {"missing bmp", [](ConvertBmp &t) { return t.Path("missing.bmp"); }, "out1.jpg"},
        {"not a bmp",
         [](ConvertBmp &t) {
             testsupport::WriteFile(t.Path("junk.bmp"), "BM but nothing else");
             return t.Path("junk.bmp");
         },
         "out2.jpg"},
        {"png named bmp",
         [](ConvertBmp &t) {
             ColourPicture().save(QString::fromStdString(t.Path("png.bmp")), "PNG");
             return t.Path("png.bmp");
         },
         "out3.jpg"},
        {"target folder missing", [](ConvertBmp &t) { return t.WriteBmp(ColourPicture()); },
         "no-such-folder/out4.jpg"},
        // A file where a folder should be: unwritable even for root.
        {"target folder is a file", [](ConvertBmp &t) { return t.WriteBmp(ColourPicture()); },
         "a-file/out5.jpg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bmp = c.makeBmp(*this);
        // The first three cases fail on the input, the last two on the target with a valid BMP
        // already made. In both groups the BMP must be gone although no JPEG came out.
        EXPECT_FALSE(ConvertBmpToJpeg(bmp, Path(c.target.c_str()), 300));
        EXPECT_FALSE(Exists(bmp));
        EXPECT_FALSE(Exists(Path(c.target.c_str())));
    }
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"a-file"});
}

TEST_F(ConvertBmp, FailureLeavesAnEarlierJpegAsItWas)
{
    const std::string jpg = Path("scan.jpg");
    testsupport::WriteFile(jpg, "earlier picture");
    testsupport::WriteFile(Path("scan.bmp"), "damaged");
    EXPECT_FALSE(ConvertBmpToJpeg(Path("scan.bmp"), jpg, 300));
    EXPECT_EQ(testsupport::ReadFile(jpg), "earlier picture");
}

TEST_F(ConvertBmp, PixelsSurviveFromEveryKindOfBmp)
{
    // Tall enough for several blocks of rows, with rows that differ strongly
    // from top to bottom, so a block out of order shows.
    const QImage tall = ColourPicture(600, 400);
    // 16 x 12 is 192 pixels, so there can't be more colours than the 256 of such a palette.
    const QImage few = ColourPicture(16, 12); // fits an 8-bit palette
    struct Case
    {
        const char *name;
        QImage picture;
        std::function<void(const std::string &)> write;
    };
    const auto ours = [](const QImage &picture) {
        // The picture is captured by value because the table also passes a temporary, which is
        // gone by the time the case runs. The ASSERT leaves only this lambda, not the whole test.
        return [picture](const std::string &path) {
            ASSERT_TRUE(platform::WriteBmpFile(picture, path));
        };
    };
    const auto built = [](const QImage &picture, BmpLayout layout) {
        return [picture, layout](const std::string &path) {
            testsupport::WriteFile(path, BuildBmp(picture, layout).toStdString());
        };
    };
    const Case cases[] = {
        {"ours, colour", tall, ours(tall)},
        {"ours, grey", GreyPicture(301, 203), ours(GreyPicture(301, 203))},
        {"top-down", tall, built(tall, {24, true, 40, 0})},
        {"32 bits", tall, built(tall, {32, false, 40, 0})},
        {"32 bits top-down with masks", tall, built(tall, {32, true, 124, 3})},
        {"8-bit colour palette", few, built(few, {8, false, 40, 0})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bmp = Path("scan.bmp");
        c.write(bmp);
        ASSERT_TRUE(ConvertBmpToJpeg(bmp, Path("scan.jpg"), 600));
        EXPECT_FALSE(Exists(bmp));
        const QByteArray bytes = Read(Path("scan.jpg"));
        EXPECT_EQ(FrameComponents(bytes), 3);
        EXPECT_EQ(bytes.mid(13, 5), Bytes({0x01, 0x02, 0x58, 0x02, 0x58}));
        TJPEGImage jpeg;
        jpeg.LoadFromBytes(bytes);
        EXPECT_LE(MaxDifference(jpeg.ToImage(), c.picture), 12);
    }
}

TEST_F(ConvertBmp, DamagedBmpFailsAndKeepsTheEarlierJpeg)
{
    const QByteArray good = BuildBmp(ColourPicture());
    // Takes the bytes by value, so good stays whole and calls can be nested to change two fields.
    // A BMP has the offset of its pixels at 10, the width at 18, the height at 22 and the bits per
    // pixel at 28, little-endian.
    const auto with = [](QByteArray bytes, qsizetype at, std::uint32_t value, int size = 4) {
        PutLe(bytes, at, value, size);
        return bytes;
    };
    // The first case drops the last 100 bytes but keeps the height in the header. The third claims
    // 65500 x 65500 = 4,290,250,000 pixels, far more than the file holds.
    const std::pair<const char *, QByteArray> cases[] = {
        {"rows cut short", good.chopped(100)},
        {"16 bits", with(good, 28, 16, 2)},
        {"claims 65500 x 65500", with(with(good, 18, 65500), 22, 65500)},
        {"offset past the end", with(good, 10, 1 << 30)},
    };
    const std::string jpg = Path("scan.jpg");
    testsupport::WriteFile(jpg, "earlier picture");
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        testsupport::WriteFile(Path("scan.bmp"), bytes.toStdString());
        EXPECT_FALSE(ConvertBmpToJpeg(Path("scan.bmp"), jpg, 300));
        EXPECT_FALSE(Exists(Path("scan.bmp")));
        EXPECT_EQ(testsupport::ReadFile(jpg), "earlier picture");
    }
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"scan.jpg"});
}

TEST_F(ConvertBmp, FullDiskKeepsTheEarlierJpeg)
{
    const std::string bmp = WriteBmp(ColourPicture(400, 300));
    const std::string jpg = Path("scan.jpg");
    testsupport::WriteFile(jpg, "earlier picture");
    {
        // The BMP was written before this limit starts, so only the JPEG meets the full disk. The
        // block ends the object's life before the checks.
        const FileSizeLimit fullDisk(1000);
        EXPECT_FALSE(ConvertBmpToJpeg(bmp, jpg, 300));
    }
    EXPECT_FALSE(Exists(bmp));
    EXPECT_EQ(testsupport::ReadFile(jpg), "earlier picture");
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"scan.jpg"});
}

// ---- the BMP converted while it is written -----------------------------------

int ThreadCount()
{
    // Linux keeps one folder per thread of the process here, so the count covers the threads alive
    // now, those of libraries included.
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

TEST_F(ConvertBmp, WhileWrittenGivesTheBytesOfTheTwoStepsInTurn)
{
    struct Case
    {
        const char *name;
        QImage picture;
        std::optional<std::uint16_t> density;
        int quality;
    };
    // Odd widths need row padding; 601 x 397 takes several blocks of rows.
    const Case cases[] = {
        {"colour, several blocks", NoisePicture(601, 397), 300, 90},
        {"colour, one block", ColourPicture(), 600, 90},
        {"colour, one pixel", NoisePicture(1, 1), 300, 90},
        {"grey, several blocks", NoisePicture(301, 1203, QImage::Format_Grayscale8), 150, 90},
        {"grey 16 bits", NoisePicture(13, 300, QImage::Format_Grayscale16), 300, 90},
        {"rgb32 at quality 40, no density", NoisePicture(333, 250, QImage::Format_RGB32),
         std::nullopt, 40},
    };
    // Taken once before the loop, so a writer thread left over from any case makes the later count
    // too high.
    const int threads = ThreadCount();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A complete BMP and then its conversion give the expected file. At three bytes a pixel a
        // row of 601 takes 1803 bytes and is padded to 1804, which must not show in the JPEG.
        ASSERT_TRUE(platform::WriteBmpFile(c.picture, Path("steps.bmp")));
        ASSERT_TRUE(ConvertBmpToJpeg(Path("steps.bmp"), Path("steps.jpg"), c.density, c.quality));
        ASSERT_TRUE(WriteBmpAndConvertToJpeg(c.picture, Path("sctmp.bmp"), Path("sctmp.jpg"),
                                             c.density, c.quality));
        EXPECT_EQ(Read(Path("sctmp.jpg")), Read(Path("steps.jpg")));
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files),
                  (QStringList{"sctmp.jpg", "steps.jpg"}));
    }
    EXPECT_EQ(ThreadCount(), threads) << "the writer has ended";
}

TEST_F(ConvertBmp, WhileWrittenFailuresLeaveNoBmpNoJpegAndNoThread)
{
    struct Case
    {
        const char *name;
        QImage picture;
        std::string bmp;
        std::uint64_t sizeLimit; // 0: none
    };
    const QImage picture = NoisePicture(601, 397);
    // A BMP starts with 14 bytes of file header, so a limit of 10 stops the write inside it. 4096
    // lets the headers through and stops among the rows, which at three bytes a pixel take 1804 x
    // 397 = 716,188 bytes.
    const Case cases[] = {
        {"full disk: the headers fit, the rows do not", picture, "sctmp.bmp", 4096},
        {"full disk within the headers", picture, "sctmp.bmp", 10},
        {"BMP folder missing", picture, "no-such-folder/sctmp.bmp", 0},
        {"no picture", QImage(), "sctmp.bmp", 0},
    };
    const std::string jpg = Path("sctmp.jpg");
    const int threads = ThreadCount();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteFile(jpg, "earlier picture");
        testsupport::WriteFile(Path("sctmp.bmp"), "earlier bitmap");
        {
            // The optional creates a limit only for the cases that ask for one, and the block ends
            // it before the next round writes its files.
            std::optional<FileSizeLimit> fullDisk;
            if (c.sizeLimit != 0)
                fullDisk.emplace(c.sizeLimit);
            EXPECT_FALSE(WriteBmpAndConvertToJpeg(c.picture, Path(c.bmp.c_str()), jpg, 300));
        }
        EXPECT_EQ(ThreadCount(), threads) << "the writer has ended";
        EXPECT_EQ(testsupport::ReadFile(jpg), "earlier picture");
        EXPECT_FALSE(Exists(Path(c.bmp.c_str()))) << "the BMP is deleted whatever happens";
        // With the missing folder the call gets another path, so the bitmap written above is still
        // here and has to go before the listing. In the other cases nothing is left to remove.
        QFile::remove(QString::fromStdString(Path("sctmp.bmp")));
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"sctmp.jpg"});
    }

    // The BMP written whole, the JPEG not.
    EXPECT_FALSE(WriteBmpAndConvertToJpeg(picture, Path("sctmp.bmp"),
                                          Path("no-such-folder/sctmp.jpg"), 300));
    EXPECT_EQ(ThreadCount(), threads);
    // The JPEG listed is the earlier picture from the last round; the BMP, though written whole,
    // has been deleted.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"sctmp.jpg"});
}

TEST(RewriteJfifDensity, SharesTheRuleOfSetJfifDensity)
{
    QByteArray bytes = Encoded();
    ASSERT_TRUE(jfif::RewriteJfifDensity(bytes, 300, 72));
    EXPECT_EQ(bytes, WithDensity(Encoded(), 300, 72));
    QByteArray far = WithLeadingComment(Encoded(), 60);
    // Qt shares the data until one of the two arrays is written to, so this copy keeps the old
    // bytes. The identifier now starts at 66, beyond the first 50 bytes, and false has to mean
    // untouched data.
    const QByteArray before = far;
    EXPECT_FALSE(jfif::RewriteJfifDensity(far, 300, 300));
    EXPECT_EQ(far, before);
}

} // namespace
