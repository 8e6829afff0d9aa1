// The pictures and files that scans of SANE's test device give, compared with
// digests taken from an earlier build: speed and memory work on the image
// path must leave every pixel and every byte as it was.
#include "platform/jpeg/bmpfile.h"
#include "platform/jpeg/jpeg.h"
#include "platform/twain/sanesource.h"
#include "platform/twain/twain.h"
#include "shared/jfif.h"
#include "tests/testsupport.h"
#include "tests/twain/testdevice.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using namespace twain;

namespace {

// The first 16 hex digits, 64 bits of the hash, are enough to notice a change and keep the tables
// short.
QByteArray Digest(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16);
}

// The pixels row by row, without the padding at the end of each row.
QByteArray PixelDigest(const QImage &image)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Width, height and format go into the hash first, so the same bytes arranged as 2x3 and as
    // 3x2 pixels give different digests.
    const QByteArray head = QByteArray::number(image.width()) + "x" +
                            QByteArray::number(image.height()) + "/" +
                            QByteArray::number(static_cast<int>(image.format()));
    hash.addData(head);
    // The bytes that hold pixels: 225 pixels of 24 bits are 675 bytes, while Qt stores 676 for the
    // row. The padding has no defined content and would make the digest unstable. Widening before
    // the multiplication keeps it out of int range.
    const auto rowBytes = static_cast<qsizetype>(image.width()) * image.depth() / 8;
    for (int y = 0; y < image.height(); ++y)
        hash.addData(
            QByteArrayView(reinterpret_cast<const char *>(image.constScanLine(y)), rowBytes));
    return hash.result().toHex().left(16);
}

// The word returned for an unreadable file can never equal 16 hex digits, so a file that was not
// written fails the comparison.
QByteArray FileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "missing";
    return Digest(file.readAll());
}

// Runs real scans through the source manager. The callbacks set in SetUp record the outcome, Open
// prepares the device for a case, and Scan sets the capabilities, starts the source and waits
// until a callback has set done.
class OutputBytes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on
        // source being set.
        ASSERT_TRUE(manager.LoadSourceManager());
        ASSERT_GE(manager.SourceCount(), 1);
        source = manager.Source(0);
        // The name and format are read when the source asks for them during the scan, so a test
        // must set both members before it calls Scan.
        manager.OnSourceSetupFileXfer = [this](TTwainManager *, int) {
            source->SetupFileTransfer(fileName, fileFormat);
        };
        manager.OnSourceFileTransfer = [this](TTwainManager *, int, const std::string &,
                                              std::uint16_t, bool &) { done = true; };
        manager.OnTwainAcquire = [this](TTwainManager *, int, const QImage &picture, bool &) {
            // A deep copy, so the picture kept for the digest does not depend on a buffer that
            // belongs to the transfer.
            image = picture.copy();
            done = true;
        };
        // An error also ends the wait. It leaves the image null, so a native test fails at its
        // null check instead of running into the time limit.
        manager.OnAcquireError = [this](TTwainManager *, int, std::uint16_t, std::uint16_t) {
            done = true;
        };
    }

    // Gives access to the raw SANE options, which the general source interface used elsewhere here
    // is not asked for. The cast is unchecked and holds only while the manager's sources are
    // SaneSource objects.
    detail::SaneSource &Sane() { return static_cast<detail::SaneSource &>(*source); }

    void Open(const std::vector<std::pair<const char *, const char *>> &options)
    {
        // Unloading first makes every case begin with a newly loaded source, even if the previous
        // case left it loaded.
        source->SetLoaded(false);
        source->SetLoaded(true);
        ASSERT_TRUE(source->Loaded());
        // The reset comes before the options of the case; in the other order it could undo them.
        // It also keeps settings such as three-pass from reaching the next case.
        twaintest::ResetTestDevice(Sane());
        for (const auto &[name, value] : options)
            ASSERT_TRUE(Sane().SetRawOption(name, value)) << name;
    }

    // Scans a square from the top left corner, with its side in inches. Size and resolution
    // together set the pixel count: 3 inches at 75 dpi are nominally 225 pixels.
    void Scan(std::uint16_t mechanism, std::uint16_t pixelType, std::uint16_t bits, double dpi,
              double size)
    {
        source->SetCapability(ICAP_XFERMECH, mechanism);
        source->SetCapability(ICAP_BITDEPTH, bits);
        source->SetCapability(ICAP_PIXELTYPE, pixelType);
        // The unit is set ahead of the resolution and the frame, whose numbers are meant in
        // inches.
        source->SetCapability(ICAP_UNITS, TWUN_INCHES);
        source->SetCapability(ICAP_XRESOLUTION, dpi);
        source->SetCapability(ICAP_YRESOLUTION, dpi);
        source->SetImageLayoutFrame(0, 0, size, size);
        // Cleared before the source is enabled, because a callback may set it from then on. The
        // image is emptied as well, so a failed scan cannot pass with the picture of the case
        // before.
        done = false;
        image = QImage();
        ASSERT_TRUE(source->EnableSource(false, false));
        // Waits by condition and not for a fixed time; the guard only limits how long a scan that
        // never reports can hold up the test.
        ASSERT_TRUE(testsupport::Eventually([this] { return done; }, twaintest::ScanGuard));
        // Events still queued when done was set are handled here, before the caller changes the
        // settings for another scan.
        testsupport::ProcessPendingEvents();
    }

    TTwainManager manager;
    TTwainSource *source = nullptr;
    std::string fileName;
    std::uint16_t fileFormat = TWFF_JFIF;
    bool done = false;
    QImage image;
    QTemporaryDir dir;
};

// Digests that repeat are part of the check: colour in three passes or in reads of 7 bytes must
// give exactly the picture of the plain colour scan.
TEST_F(OutputBytes, NativePicturesKeepTheirPixels)
{
    using Options = std::vector<std::pair<const char *, const char *>>;
    const struct
    {
        const char *name;
        Options options;
        std::uint16_t pixelType, bits;
        const char *digest;
    } cases[] = {
        {"colour", {}, TWPT_RGB, 24, "09088df6b8a957ba"},
        {"grey", {}, TWPT_GRAY, 8, "65883698e04b9771"},
        {"lineart", {{"test-picture", "Grid"}}, TWPT_BW, 1, "7eb813ff4d26d06d"},
        {"colour, 16 bits", {{"test-picture", "Grid"}}, TWPT_RGB, 48, "4972a412b49cdb5e"},
        {"grey, 16 bits", {{"test-picture", "Grid"}}, TWPT_GRAY, 16, "7eb813ff4d26d06d"},
        {"three passes", {{"three-pass", "true"}}, TWPT_RGB, 24, "09088df6b8a957ba"},
        {"padded grey", {{"ppl-loss", "5"}}, TWPT_GRAY, 8, "a27e0b708771dba8"},
        {"padded colour", {{"ppl-loss", "3"}}, TWPT_RGB, 24, "f9d1981c2e34b5d7"},
        {"reads of 7 bytes",
         {{"read-limit", "true"}, {"read-limit-size", "7"}},
         TWPT_RGB,
         24,
         "09088df6b8a957ba"},
        {"unknown height", {{"hand-scanner", "true"}}, TWPT_RGB, 24, "4f725af3c8c7f5c4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.options);
        source->SetOfferedTransferMechanisms({TWSX_NATIVE});
        Scan(TWSX_NATIVE, c.pixelType, c.bits, 75, 3);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(PixelDigest(image), QByteArray(c.digest));
    }
}

// Here the source writes the file itself, so the digest covers headers and compression as well as
// pixels.
TEST_F(OutputBytes, FilesTheSourceWritesKeepTheirBytes)
{
    const struct
    {
        const char *name;
        std::uint16_t format, pixelType, bits;
        const char *digest;
    } cases[] = {
        {"JFIF colour", TWFF_JFIF, TWPT_RGB, 24, "82c8680a047cbc65"},
        {"JFIF grey", TWFF_JFIF, TWPT_GRAY, 8, "13f5255b06eab2fd"},
        {"BMP colour", TWFF_BMP, TWPT_RGB, 24, "39c05223bbd4a243"},
        {"BMP grey", TWFF_BMP, TWPT_GRAY, 8, "433430e8e661e8eb"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Open({});
        fileFormat = c.format;
        // Cases of one format reuse the name. A file left from the case before would not pass,
        // since the expected digests all differ.
        fileName = dir.filePath(c.format == TWFF_JFIF ? "scan.jpg" : "scan.bmp").toStdString();
        Scan(TWSX_FILE, c.pixelType, c.bits, 150, 2);
        const QByteArray digest = FileDigest(QString::fromStdString(fileName));
        EXPECT_EQ(digest, QByteArray(c.digest));
    }
}

// What the server and the client make of a native picture: the server's BMP
// and its conversion at quality 90, the client's JPEG at 80 with the density.
TEST_F(OutputBytes, ConvertedAndSavedNativePicturesKeepTheirBytes)
{
    // The colour BMP and server digests equal those in FilesTheSourceWritesKeepTheirBytes: for
    // colour, both routes must end in the same bytes.
    const struct
    {
        const char *name;
        std::uint16_t pixelType, bits;
        const char *bmp, *server, *clientColour, *clientGrey;
    } cases[] = {
        {"colour", TWPT_RGB, 24, "39c05223bbd4a243", "82c8680a047cbc65", "461d1b64c0f1801e",
         "9a6aefaf1a4adf82"},
        {"grey", TWPT_GRAY, 8, "755ddc52b572f672", "5be5d70ae07d481c", "ea9fc97ddf534b55",
         "44ec24cc325bafba"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Open({});
        source->SetOfferedTransferMechanisms({TWSX_NATIVE});
        Scan(TWSX_NATIVE, c.pixelType, c.bits, 150, 2);
        ASSERT_FALSE(image.isNull());
        const std::string bmp = dir.filePath("sctmp.bmp").toStdString();
        const std::string jpg = dir.filePath("sctmp.jpg").toStdString();
        // The BMP has to exist first, because the conversion below reads it from disk.
        ASSERT_TRUE(platform::WriteBmpFile(image, bmp));
        const QByteArray bmpDigest = FileDigest(QString::fromStdString(bmp));
        EXPECT_EQ(bmpDigest, QByteArray(c.bmp));
        ASSERT_TRUE(jfif::ConvertBmpToJpeg(bmp, jpg, 150));
        const QByteArray serverDigest = FileDigest(QString::fromStdString(jpg));
        EXPECT_EQ(serverDigest, QByteArray(c.server));

        QByteArray client[2];
        // The flag doubles as the index: 0 holds the colour result and 1 the grey one. Both are
        // made from the same picture, so a grey scan is also saved as colour and the reverse.
        for (const bool grey : {false, true}) {
            platform::TJPEGImage work;
            work.SetQuality(80);
            work.SetGrayscale(grey);
            work.Assign(image);
            // The density is given after the picture is assigned and before the bytes are made, so
            // the digest covers it too.
            jfif::SetJfifDensity(work, 150, 150);
            client[grey] = Digest(work.SaveToBytes());
        }
        EXPECT_EQ(client[0], QByteArray(c.clientColour));
        EXPECT_EQ(client[1], QByteArray(c.clientGrey));
    }
}

} // namespace
