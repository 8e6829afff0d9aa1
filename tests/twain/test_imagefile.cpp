// The files of a file transfer and the meaning given to SANE's statuses.
#include "platform/jpeg/jpeg.h"
#include "platform/twain/imagefile.h"
#include "platform/twain/sanestatus.h"
#include "platform/twain/twain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace twain;
using namespace twain::detail;

namespace {

// A plain picture is enough, since the tests look at size, density and leftover files, not at
// single pixels.
QImage Picture(QImage::Format format)
{
    QImage image(40, 30, format);
    image.fill(Qt::gray);
    return image;
}

// A file that cannot be opened reads as empty, which then fails the comparison or the length check
// of the caller.
QByteArray Read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

TEST(ImageFile, WritesEachFormatWholeWithNothingLeftBeside)
{
    const struct
    {
        std::uint16_t format;
        QImage::Format pixels;
        const char *reader;
    } cases[] = {
        {TWFF_BMP, QImage::Format_Grayscale8, "BMP"},
        {TWFF_BMP, QImage::Format_RGB888, "BMP"},
        {TWFF_JFIF, QImage::Format_Grayscale8, "JPEG"},
        {TWFF_JFIF, QImage::Format_RGB888, "JPEG"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.pixels));
        // A new directory for each case, so the listing at the end can hold nothing but this
        // case's file and whatever was left beside it.
        QTemporaryDir dir;
        // The suffix names no picture format, so the writer has to go by the format argument; the
        // reader is likewise named outright when loading.
        const QString path = dir.filePath("scan.img");
        ASSERT_TRUE(WriteImageFile(Picture(c.pixels), path.toStdString(), c.format, 300));
        QImage back;
        ASSERT_TRUE(back.load(path, c.reader));
        EXPECT_EQ(back.size(), QSize(40, 30));
        // Qt keeps the density in dots per metre: 300 / 0.0254 is 11811.02, rounded to 11811.
        EXPECT_EQ(back.dotsPerMeterX(), 11811); // 300 dpi
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"scan.img"});
    }
}

TEST(ImageFile, JfifCarriesTheScanResolutionAsItsDensity)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("scan.jpg");
    ASSERT_TRUE(WriteImageFile(Picture(QImage::Format_RGB888), path.toStdString(), TWFF_JFIF, 300));
    const QByteArray bytes = Read(path);
    // Marker, segment marker and length take six bytes, the identifier five and the version two,
    // so the density starts at 13 and ends with byte 17.
    ASSERT_GE(bytes.size(), 18);
    EXPECT_EQ(bytes.mid(6, 5), QByteArray("JFIF\0", 5));
    EXPECT_EQ(bytes.mid(13, 5), QByteArray("\x01\x01\x2C\x01\x2C", 5)); // dpi, 300, 300
}

TEST(ImageFile, DensityNeedsTheIdentifierWithinFiftyBytes)
{
    // The identifier sits at offset 6 as in a real file. 1200 is 0x04B0, stored high byte first.
    QByteArray early = QByteArray(6, 'x') + QByteArray("JFIF\0", 5) + QByteArray(10, '\0');
    ASSERT_TRUE(platform::RewriteJfifDensity(early, 1200, 1200));
    EXPECT_EQ(early.mid(13, 5), QByteArray("\x01\x04\xB0\x04\xB0", 5));

    // Starting at 46, the identifier's five bytes end at 51, one past the limit.
    QByteArray late = QByteArray(46, 'x') + QByteArray("JFIF\0", 5) + QByteArray(10, '\0');
    const QByteArray lateBefore = late;
    EXPECT_FALSE(platform::RewriteJfifDensity(late, 300, 300));
    EXPECT_EQ(late, lateBefore);

    // Identifier and version fill the seven bytes; the unit and two densities would need five
    // more. A refusal must leave the array as it was.
    QByteArray cut = QByteArray("JFIF\0\1\2", 7); // no room for the density
    const QByteArray cutBefore = cut;
    EXPECT_FALSE(platform::RewriteJfifDensity(cut, 300, 300));
    EXPECT_EQ(cut, cutBefore);
}

TEST(ImageFile, FailuresLeaveAnEarlierFileAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.bmp");
    {
        // The inner block closes the file, so its contents are on disk before the first attempt to
        // write over it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier");
    }
    const QImage picture = Picture(QImage::Format_RGB888);
    EXPECT_FALSE(WriteImageFile(picture, path.toStdString(), 0, 300));         // TIFF
    EXPECT_FALSE(WriteImageFile(QImage(), path.toStdString(), TWFF_BMP, 300)); // no picture
    EXPECT_FALSE(WriteImageFile(picture, "", TWFF_BMP, 300));
    EXPECT_FALSE(
        WriteImageFile(picture, dir.filePath("missing/x.bmp").toStdString(), TWFF_BMP, 300));
    EXPECT_EQ(Read(path), QByteArray("earlier"));
    // Hidden files are listed too, so a temporary file left by a failed attempt would be noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.bmp"});
}

TEST(SaneStatus, AStatusOfALaterSaneIsAnError)
{
    // The device's statuses themselves are driven end to end in test_acquire.
    const ScanStatus status = StatusOf(static_cast<SANE_Status>(12));
    EXPECT_EQ(status, ScanStatus::Unknown);
    EXPECT_EQ(GroupOf(status), StatusGroup::Error);
    EXPECT_EQ(ConditionCodeOf(status), TWCC_BUMMER);
    EXPECT_EQ(GroupOf(StatusOf(SANE_STATUS_NO_DOCS)), StatusGroup::Information);
}

} // namespace
