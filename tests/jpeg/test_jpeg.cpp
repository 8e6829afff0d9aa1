/*
 * Tests how TJPEGImage encodes, loads, decodes and saves, together with the free functions beside
 * it that encode, rewrite the density and save bytes. An object takes either a picture through
 * Assign or finished bytes through loading; the first is encoded when bytes are asked for, the
 * second is passed on unchanged and decoded by ToImage. Encode and Decode run those two paths on a
 * fresh object. The later tests feed in cut, altered and random data, where the rule is a picture
 * of the right size or an exception, and failed saves must leave the old file in place.
 */
#include "platform/jpeg/jpeg.h"
#include "tests/jpeg/jpegbytes.h"
#include "tests/testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using platform::JpegError;
using platform::TJPEGImage;
using namespace jpegtest;

namespace {

QByteArray Encode(const QImage &picture, bool grey = false, int quality = 90)
{
    TJPEGImage jpeg;
    // Set before Assign, since the settings count when the picture is encoded; data already
    // encoded keeps its old ones.
    jpeg.SetQuality(quality);
    jpeg.SetGrayscale(grey);
    jpeg.Assign(picture);
    return jpeg.SaveToBytes();
}

QImage Decode(const QByteArray &bytes)
{
    TJPEGImage jpeg;
    // Loading and decoding stand in one helper so that an error from either step reaches the
    // caller.
    jpeg.LoadFromBytes(bytes);
    return jpeg.ToImage();
}

// Loads and decodes; the test fails unless a JpegError comes out.
void ExpectJpegError(const QByteArray &bytes, const std::string &what)
{
    SCOPED_TRACE(what);
    // Getting past the decoding means the data was accepted. That failure is non-fatal, so a
    // caller's loop goes on to its next input; an exception of another type isn't caught here and
    // fails the test by itself.
    try {
        const QImage image = Decode(bytes);
        ADD_FAILURE() << "decoded a " << image.width() << " x " << image.height() << " picture";
    } catch (const JpegError &e) {
        EXPECT_EQ(std::string(e.what()), "JPEG error #" + std::to_string(e.Code()));
        EXPECT_GT(e.Code(), 0);
    }
}

// ---- round trips -----------------------------------------------------------

struct RoundTripCase
{
    // Becomes the last part of the test's name, so it must be unique in the list and hold no
    // spaces or dashes.
    const char *name;
    bool greySource;
    QImage::Format inputFormat;
    bool greyOutput;
    int frameComponents;
    QImage::Format decodedFormat;
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

// The luma that JPEG's colour transform gives, not Qt's own grey conversion.
QImage Luma(const QImage &picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QImage grey(rgb.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const uchar *p = rgb.constScanLine(y) + 3 * x;
            // The weights add up to 1, so the result stays within 0 to 255, and the 0.5 turns the
            // cut to an integer into rounding: pure green gives 149.685 + 0.5 = 150.185, stored as
            // 150.
            grey.scanLine(y)[x] =
                static_cast<uchar>(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2] + 0.5);
        }
    return grey;
}

TEST_P(RoundTrip, KeepsSizeComponentsAndPixels)
{
    const RoundTripCase &c = GetParam();
    const QImage source =
        (c.greySource ? GreyPicture() : ColourPicture()).convertToFormat(c.inputFormat);
    ASSERT_EQ(source.format(), c.inputFormat);
    const QByteArray bytes = Encode(source, c.greyOutput);

    EXPECT_EQ(FrameComponents(bytes), c.frameComponents); // baseline SOF0 present
    TJPEGImage loaded;
    loaded.LoadFromBytes(bytes);
    EXPECT_EQ(loaded.Width(), 37);
    EXPECT_EQ(loaded.Height(), 23);
    const QImage decoded = loaded.ToImage();
    ASSERT_EQ(decoded.format(), c.decodedFormat);
    ASSERT_EQ(decoded.size(), source.size());
    // A grey JPEG has lost the colours, so it is held against the luma of the source. Compression
    // is lossy, hence the allowance of 12.
    EXPECT_LE(MaxDifference(decoded, c.greyOutput ? Luma(source) : source), 12);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RoundTrip,
    ::testing::Values(
        RoundTripCase{"Colour", false, QImage::Format_RGB888, false, 3, QImage::Format_RGB888},
        RoundTripCase{"ColourAsGrey", false, QImage::Format_RGB888, true, 1,
                      QImage::Format_Grayscale8},
        // A grey scan without the grey option becomes a colour JPEG of grey pixels.
        RoundTripCase{"GreyAsColour", true, QImage::Format_Grayscale8, false, 3,
                      QImage::Format_RGB888},
        RoundTripCase{"GreyAsGrey", true, QImage::Format_Grayscale8, true, 1,
                      QImage::Format_Grayscale8},
        RoundTripCase{"Indexed", true, QImage::Format_Indexed8, false, 3, QImage::Format_RGB888},
        RoundTripCase{"Argb32", false, QImage::Format_ARGB32, false, 3, QImage::Format_RGB888},
        RoundTripCase{"Rgb32AsGrey", false, QImage::Format_RGB32, true, 1,
                      QImage::Format_Grayscale8}),
    [](const auto &testInfo) { return std::string(testInfo.param.name); });

TEST(Encoding, DefaultsAreQuality90ColourBaselineWithPlainJfifHeader)
{
    const TJPEGImage fresh;
    EXPECT_EQ(fresh.Quality(), 90);
    EXPECT_FALSE(fresh.Grayscale());
    EXPECT_TRUE(fresh.Empty());

    const QByteArray bytes = Encode(ColourPicture());
    EXPECT_EQ(bytes, Encode(ColourPicture(), false, 90));
    // SOI, then the marker of APP0. Further down 0xC0 is the baseline frame, 0xC2 the progressive
    // one that must be absent, and FF D9 the end marker.
    EXPECT_EQ(bytes.left(4), Bytes({0xFF, 0xD8, 0xFF, 0xE0}));
    EXPECT_EQ(bytes.mid(6, 5), QByteArray("JFIF", 5));
    // libjpeg's own header: version 1.01, no units, density 1 by 1, no thumbnail.
    EXPECT_EQ(bytes.mid(11, 9), Bytes({1, 1, 0, 0, 1, 0, 1, 0, 0}));
    EXPECT_TRUE(FindSegment(bytes, 0xC0).has_value());
    EXPECT_FALSE(FindSegment(bytes, 0xC2).has_value());
    EXPECT_EQ(bytes.right(2), Bytes({0xFF, 0xD9}));
}

TEST(Encoding, QualityChangesTheSize)
{
    const QImage picture = ColourPicture(160, 120);
    const auto low = Encode(picture, false, 20).size();
    const auto normal = Encode(picture, false, 90).size();
    const auto best = Encode(picture, false, 100).size();
    EXPECT_LT(low, normal);
    EXPECT_LT(normal, best);
    // Out-of-range qualities are clamped, not rejected.
    TJPEGImage jpeg;
    jpeg.SetQuality(0);
    EXPECT_EQ(jpeg.Quality(), 1);
    jpeg.SetQuality(250);
    EXPECT_EQ(jpeg.Quality(), 100);
}

TEST(Encoding, SettingsApplyToTheNextEncodingOnly)
{
    TJPEGImage jpeg;
    jpeg.Assign(ColourPicture());
    const QByteArray first = jpeg.SaveToBytes();
    jpeg.SetQuality(30);
    jpeg.SetGrayscale(true);
    EXPECT_EQ(jpeg.SaveToBytes(), first) << "held data must not be re-encoded";

    // Assigning drops the encoded data, so the next save encodes again and now uses quality 30 and
    // grey.
    jpeg.Assign(ColourPicture());
    const QByteArray second = jpeg.SaveToBytes();
    EXPECT_EQ(FrameComponents(second), 1);
    EXPECT_LT(second.size(), first.size());
}

TEST(Encoding, AssignedPictureIsReturnedAsGiven)
{
    TJPEGImage jpeg;
    const QImage picture = ColourPicture();
    jpeg.Assign(picture);
    // Lossy encoding would not give the pixels back exactly, so equality shows that the assigned
    // picture is handed out and not one decoded from bytes.
    EXPECT_EQ(jpeg.ToImage(), picture);
    jpeg.SaveToBytes();
    EXPECT_EQ(jpeg.ToImage(), picture) << "encoding keeps the picture";
}

TEST(Encoding, EmptyObjectHasNothingToSave)
{
    TJPEGImage jpeg;
    jpeg.Assign(ColourPicture());
    jpeg.Assign(QImage());
    EXPECT_TRUE(jpeg.Empty());
    EXPECT_EQ(jpeg.Width(), 0);
    EXPECT_TRUE(jpeg.ToImage().isNull());
    EXPECT_THROW(jpeg.SaveToBytes(), std::runtime_error);
}

TEST(Encoding, PictureTooWideForJpegIsAnError)
{
    TJPEGImage jpeg;
    // A JPEG frame stores the width in 16 bits, at most 65535, so 70000 can't be expressed. Assign
    // takes the picture without complaint; the error comes with the encoding.
    jpeg.Assign(QImage(70000, 1, QImage::Format_Grayscale8));
    EXPECT_THROW(jpeg.SaveToBytes(), JpegError);
}

// ---- loading and saving ----------------------------------------------------

// An encoded picture with a comment segment libjpeg would never write itself:
// it survives only if the bytes are passed on instead of re-encoded.
QByteArray ForeignJpeg()
{
    QByteArray bytes = Encode(ColourPicture());
    const auto app0 = FindSegment(bytes, 0xE0);
    // Offset plus length is the first byte behind APP0, so the comment lands between two segments
    // and the file stays valid.
    bytes.insert(app0->offset + app0->length, MakeSegment(0xFE, "written elsewhere"));
    return bytes;
}

TEST(Loading, SavesLoadedDataByteForByte)
{
    const QByteArray original = ForeignJpeg();
    TJPEGImage jpeg;
    // These settings would shrink the file and drop its colour if the data were encoded again, so
    // the comparison below would fail.
    jpeg.SetQuality(20);
    jpeg.SetGrayscale(true);
    jpeg.LoadFromBytes(original);
    EXPECT_FALSE(jpeg.Empty());
    EXPECT_EQ(jpeg.SaveToBytes(), original);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    jpeg.SaveToStream(buffer);
    EXPECT_EQ(buffer.data(), original);

    const QTemporaryDir dir;
    const std::string path = dir.filePath("copy.jpg").toStdString();
    jpeg.SaveToFile(path);
    EXPECT_EQ(testsupport::ReadFile(path), original.toStdString());

    TJPEGImage reread;
    reread.LoadFromFile(path);
    EXPECT_EQ(reread.SaveToBytes(), original);
    EXPECT_EQ(reread.ToImage().size(), QSize(37, 23));
}

TEST(Loading, LoadingReplacesThePicture)
{
    TJPEGImage jpeg;
    jpeg.Assign(GreyPicture(10, 10));
    jpeg.LoadFromBytes(Encode(ColourPicture()));
    EXPECT_EQ(jpeg.Width(), 37);
    EXPECT_EQ(jpeg.ToImage().format(), QImage::Format_RGB888);
}

TEST(Loading, FailedLoadKeepsWhatWasThere)
{
    TJPEGImage jpeg;
    const QByteArray good = Encode(ColourPicture());
    jpeg.LoadFromBytes(good);
    EXPECT_THROW(jpeg.LoadFromBytes("not a picture"), JpegError);
    EXPECT_EQ(jpeg.SaveToBytes(), good);
    EXPECT_EQ(jpeg.Width(), 37);
}

TEST(Loading, FileErrorsAreReported)
{
    const QTemporaryDir dir;
    TJPEGImage jpeg;
    EXPECT_THROW(jpeg.LoadFromFile(dir.filePath("missing.jpg").toStdString()), std::runtime_error);

    jpeg.Assign(ColourPicture());
    EXPECT_THROW(jpeg.SaveToFile(dir.filePath("no/such/folder/x.jpg").toStdString()),
                 std::runtime_error);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(Loading, FailedSaveLeavesTheOldFileWhole)
{
    const QTemporaryDir dir;
    const std::string path = dir.filePath("kept.jpg").toStdString();
    testsupport::WriteFile(path, "old contents");
    TJPEGImage empty;
    EXPECT_THROW(empty.SaveToFile(path), std::runtime_error);
    EXPECT_EQ(testsupport::ReadFile(path), "old contents");

    // A full disk, whether the picture is smaller or larger than any buffer.
    for (const QSize size : {QSize(37, 23), QSize(400, 300)}) {
        TJPEGImage jpeg;
        jpeg.Assign(ColourPicture(size.width(), size.height()));
        // Encoding first keeps the bytes ready in the object, so what throws below is the writing.
        // With buffered output a small file may fail only at the flush or close, a large one in
        // the middle.
        jpeg.SaveToBytes();
        const FileSizeLimit fullDisk(100);
        EXPECT_THROW(jpeg.SaveToFile(path), std::runtime_error);
    }
    EXPECT_EQ(testsupport::ReadFile(path), "old contents");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"kept.jpg"});
}

TEST(Loading, WorkingFilesAreWholeOrAbsentAndPrivate)
{
    const QTemporaryDir dir;
    const std::string path = dir.filePath("work.jpg").toStdString();
    testsupport::WriteFile(path, "old contents");
    const QByteArray bytes = Encode(ColourPicture(400, 300));
    {
        const FileSizeLimit fullDisk(100);
        EXPECT_THROW(platform::SaveBytesToFile(bytes, path, platform::FileAccess::OwnerOnly),
                     std::runtime_error);
    }
    EXPECT_EQ(testsupport::ReadFile(path), "old contents");
    EXPECT_THROW(platform::SaveBytesToFile(bytes, dir.filePath("no/x.jpg").toStdString(),
                                           platform::FileAccess::OwnerOnly),
                 std::runtime_error);
    // Hidden files are listed too, since a temporary file may have a name that starts with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"work.jpg"})
        << "no temporary file is left behind";

    QFile::remove(QString::fromStdString(path));
    // With this mask a file created in the ordinary way gets 0666 without 022, that is 0644, so
    // finding 0600 shows that the access is restricted explicitly. The mask belongs to the whole
    // process, so the old one is put back.
    const mode_t mask = ::umask(022);
    platform::SaveBytesToFile(bytes, path, platform::FileAccess::OwnerOnly);
    ::umask(mask);
    QFile written(QString::fromStdString(path));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), bytes);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "readable by its owner alone";
}

// The direct encoding and the density rewrite in place give the bytes of the
// object's own way, whatever the picture's format.
TEST(Encoding, DirectEncodingAndEditsInPlaceMatchTheObject)
{
    const QImage colour = ColourPicture(61, 47);
    for (const QImage &picture : {colour, colour.convertToFormat(QImage::Format_RGB32),
                                  colour.convertToFormat(QImage::Format_Grayscale8),
                                  colour.convertToFormat(QImage::Format_Grayscale16)}) {
        for (const bool grey : {false, true}) {
            SCOPED_TRACE(testing::Message() << picture.format() << (grey ? " grey" : " colour"));
            const QByteArray expected = Encode(picture, grey, 80);
            EXPECT_EQ(platform::EncodeJpeg(picture, 80, grey), expected);

            QByteArray rewritten = expected;
            ASSERT_TRUE(platform::RewriteJfifDensity(rewritten, 300, 300));
            TJPEGImage jpeg;
            jpeg.SetQuality(80);
            jpeg.SetGrayscale(grey);
            jpeg.Assign(picture);
            // The object has only a picture so far, so EditData has to encode it before the
            // callback can see bytes. The callback's result tells whether it changed them.
            jpeg.EditData(
                [](QByteArray &data) { return platform::RewriteJfifDensity(data, 300, 300); });
            EXPECT_EQ(jpeg.SaveToBytes(), rewritten);
            EXPECT_EQ(jpeg.Width(), 61);
            jpeg.EditData([](QByteArray &) { return false; });
            EXPECT_EQ(jpeg.SaveToBytes(), rewritten) << "an edit that changes nothing";
        }
    }
}

// ---- colour spaces libjpeg can hold but we do not encode -------------------

// Writes a 4 x 4 CMYK JPEG of one colour with libjpeg itself.
QByteArray CmykJpeg(const std::array<JSAMPLE, 4> &pixel, bool adobeMarker)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // an error through it.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // With a null pointer and size 0 libjpeg allocates the buffer itself and enlarges it as
    // needed. Destroying the compressor doesn't release it, so the bytes are copied and the buffer
    // freed by hand at the end.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = 4;
    info.image_height = 4;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // Chooses the file's colour space from in_color_space, so that has to be set before. It also
    // switches the Adobe marker on for CMYK, which is why the marker is set after this call.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    info.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    std::array<JSAMPLE, 16> line{};
    for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = pixel[i % 4];
    // All four rows are the same, so one row of 4 pixels with 4 values each is handed over four
    // times.
    JSAMPROW row = line.data();
    for (int y = 0; y < 4; ++y)
        jpeg_write_scanlines(&info, &row, 1);
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char *>(out), static_cast<qsizetype>(size));
    std::free(out);
    return bytes;
}

TEST(Decoding, CmykBecomesRgb)
{
    struct Case
    {
        const char *name;
        std::array<JSAMPLE, 4> stored;
        bool adobe;
        QColor expected;
    };
    const Case cases[] = {
        // Adobe's files store ink inverted: 0 is full ink.
        {"adobe cyan", {0, 255, 255, 255}, true, QColor(0, 255, 255)},
        {"adobe half black", {255, 255, 255, 128}, true, QColor(128, 128, 128)},
        {"plain magenta", {0, 255, 0, 0}, false, QColor(255, 0, 255)},
        {"plain paper", {0, 0, 0, 0}, false, QColor(255, 255, 255)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = Decode(CmykJpeg(c.stored, c.adobe));
        ASSERT_EQ(image.format(), QImage::Format_RGB888);
        // One colour fills the picture, so one pixel speaks for all. Half black works out as 255 x
        // 128 / 255 = 128 in each channel, and the allowance of 3 covers rounding.
        const QColor got = image.pixelColor(2, 2);
        EXPECT_NEAR(got.red(), c.expected.red(), 3);
        EXPECT_NEAR(got.green(), c.expected.green(), 3);
        EXPECT_NEAR(got.blue(), c.expected.blue(), 3);
    }
}

// ---- damaged data ----------------------------------------------------------

TEST(Damage, EveryTruncationIsAnError)
{
    // A truncated stream is an error, not a picture filled out with grey.
    const QByteArray whole = Encode(ColourPicture(40, 24));
    // Starts with no bytes at all and ends one short of the whole, where only the second byte of
    // the end marker is gone; even that has to be an error.
    for (qsizetype length = 0; length < whole.size(); ++length)
        ExpectJpegError(whole.left(length), "cut at " + std::to_string(length));
}

TEST(Damage, DamagedInputsAreErrors)
{
    const QByteArray whole = Encode(ColourPicture(64, 48));
    const auto scan = FindSegment(whole, 0xDA);
    ASSERT_TRUE(scan.has_value());
    const QByteArray header = whole.left(scan->offset + scan->length);

    // A fixed seed makes std::mt19937 give the same bytes on every run, so a failure can be
    // repeated.
    std::mt19937 random(7);
    const auto noise = [&](qsizetype n) {
        QByteArray bytes;
        for (qsizetype i = 0; i < n; ++i)
            bytes.append(static_cast<char>(random() & 0xFF));
        return bytes;
    };
    QByteArray withMarkerInData = whole;
    // In scan data a 0xFF that belongs to the picture is followed by a zero byte, so FF C4, the
    // marker of a Huffman table, breaks into the scan 20 bytes after its start.
    withMarkerInData[scan->offset + scan->length + 20] = static_cast<char>(0xFF);
    withMarkerInData[scan->offset + scan->length + 21] = static_cast<char>(0xC4);
    QByteArray badFrame = whole;
    const auto frame = FindSegment(whole, 0xC0);
    // Counted from its marker, a frame has 2 bytes of marker, 2 of length, 1 of precision, 2 of
    // height and 2 of width, so the width is at 7 and 8 and the component count at 9.
    badFrame[frame->offset + 9] = 2; // two components: no colour space for that
    QByteArray zeroWidth = whole;
    zeroWidth[frame->offset + 7] = 0;
    zeroWidth[frame->offset + 8] = 0;

    const std::pair<const char *, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"text", "hello, this is not a picture"},
        {"start marker alone", Bytes({0xFF, 0xD8})},
        {"start and end markers", Bytes({0xFF, 0xD8, 0xFF, 0xD9})},
        {"random bytes", noise(4000)},
        {"random bytes after the start marker", Bytes({0xFF, 0xD8}) + noise(4000)},
        {"header then random bytes", header + noise(2000)},
        {"header then zeros", header + QByteArray(2000, '\0')},
        {"header then end marker", header + Bytes({0xFF, 0xD9})},
        {"marker inside the scan data", withMarkerInData},
        {"frame with two components", badFrame},
        {"frame of zero width", zeroWidth},
    };
    for (const auto &[name, bytes] : cases)
        ExpectJpegError(bytes, name);
}

TEST(Damage, RandomlyDamagedFilesNeverCrash)
{
    // Flipped bytes may still decode; what matters is a picture of the header's
    // size or an error, never a crash.
    const QByteArray whole = Encode(ColourPicture(48, 32));
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        QByteArray bytes = whole;
        const int flips = 1 + round % 4;
        for (int i = 0; i < flips; ++i) {
            // The remainder keeps the index below the size. The new byte may happen to equal the
            // old one, so a round can leave the data as it was.
            const auto at = static_cast<qsizetype>(random() % static_cast<unsigned>(bytes.size()));
            bytes[at] = static_cast<char>(random() & 0xFF);
        }
        try {
            TJPEGImage jpeg;
            jpeg.LoadFromBytes(bytes);
            const QImage image = jpeg.ToImage();
            // A null or shortened picture fails here; the other outcome allowed is an exception
            // derived from std::runtime_error.
            EXPECT_EQ(image.size(), QSize(jpeg.Width(), jpeg.Height())) << "round " << round;
        } catch (const std::runtime_error &) {
        }
    }
}

TEST(Damage, HarmlessOddities)
{
    // Bytes after the end marker and stray bytes between segments are common
    // in files from other programs; they decode, and libjpeg says nothing.
    const QByteArray whole = Encode(ColourPicture());
    QByteArray stray = whole;
    const auto app0 = FindSegment(whole, 0xE0);
    stray.insert(app0->offset + app0->length, "xyz");

    const std::pair<const char *, QByteArray> cases[] = {
        {"trailing bytes", whole + "trailing junk"},
        {"stray bytes between segments", stray},
    };

    std::fflush(stderr);
    std::FILE *capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    const int savedStderr = dup(fileno(stderr));
    // Redirects the descriptor itself, because libjpeg is C code that prints to stderr without
    // going through a C++ stream. The flush before keeps earlier text out of the capture.
    dup2(fileno(capture), fileno(stderr));
    std::vector<QImage> decoded;
    for (const auto &[name, bytes] : cases) {
        try {
            decoded.push_back(Decode(bytes));
        } catch (const std::exception &) {
            // An empty picture takes the place of a failed one, so indexes still match the cases
            // and the code goes on to put stderr back; the size check below reports it.
            decoded.emplace_back();
        }
    }
    // Decoding half a file takes the error path, which has to be as silent as the other.
    try {
        Decode(whole.left(whole.size() / 2));
    } catch (const JpegError &) {
    }
    std::fflush(stderr);
    dup2(savedStderr, fileno(stderr));
    close(savedStderr);
    // The two descriptors share one file position, so this reads how far output to stderr has
    // moved it: 0 means that nothing was printed.
    const long written = std::ftell(capture);
    std::fclose(capture);

    EXPECT_EQ(written, 0) << "libjpeg wrote to stderr";
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        EXPECT_EQ(decoded[i].size(), QSize(37, 23));
        EXPECT_LE(MaxDifference(decoded[i], ColourPicture()), 12);
    }
}

} // namespace
