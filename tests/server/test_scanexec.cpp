/*
 * Runs whole scan jobs through the server window and a test scanner, from taking the job to the
 * JPEG on disk. Scan() takes the job and fires Timer1, Finished() waits until the job is ready or
 * has failed, and the tests then look at the job's snapshot, the log and the files in a temporary
 * folder. Job is shared by all steps and holds one job at a time, so a test has to release it with
 * ServiceStopped() before it scans again.
 */
#include "platform/jpeg/jpeg.h"
#include "platform/twain/sanesource.h"
#include "platform/twain/twain.h"
#include "tests/jpeg/jpegbytes.h"
#include "tests/server/formfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

using namespace server;

using testsupport::Eventually;
using testsupport::ScopedEnv;

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file, so callers that
// compare contents check for emptiness first.
QByteArray FileBytes(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A server window with the test scanner chosen and its working files in a
// folder of the test's own.
class ScanExecution : public FormFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        Store("Scanner", TestDevice);
        Store("Description", "Room 2");
        f = &Create();
        ASSERT_EQ(SelectedSource, 1) << "the later of the two test devices";
    }

    // Gives access to the settings of what the scanner claims to offer. The cast to a reference
    // throws std::bad_cast if the selected source is of another type.
    twain::detail::SaneSource &Source()
    {
        return dynamic_cast<twain::detail::SaneSource &>(*f->Twain1->Source(SelectedSource));
    }

    // Takes a job as a request would and runs its start at once.
    void Scan(const std::string &frame, const std::string &mode, int resolution)
    {
        // Fails while an earlier job is still held. A failed assertion leaves only this helper,
        // not the test that called it.
        ASSERT_TRUE(Job.TryStart(std::to_string(resolution), frame, mode,
                                 QDateTime::currentDateTime(), "127.0.0.1", '.')
                        .id);
        f->Timer1->start(0);
        // Timer1 has stopped once the start has run, but the scan itself may still be going on.
        // Use Finished() to wait for its end.
        ASSERT_TRUE(Eventually([this] { return !f->Timer1->isActive(); }));
    }

    // True for a failed job too, so callers still have to check which of the two flags is set.
    // Both are read from one snapshot and thus belong to the same moment.
    bool Finished()
    {
        return Eventually([] {
            const auto s = Job.Snapshot();
            return s.ready || s.error;
        });
    }

    std::string TempFile(const char *name) const { return temp.filePath(name).toStdString(); }
    bool Exists(const char *name) const { return QFile::exists(temp.filePath(name)); }

    // Must stay ahead of tempVar, whose initializer uses its path. Members are destroyed in
    // reverse, so tempVar also goes before the folder is deleted.
    QTemporaryDir temp;
    ScopedEnv tempVar{"TEMP", temp.path().toStdString()};
    TForm1 *f = nullptr;
};

// The picture: its size, its components, and the density in its JFIF header.
struct Picture
{
    int width = 0, height = 0, components = 0;
    // Stay at -1 when the data hold no complete JFIF header, which no expected density matches.
    int units = -1, xDensity = -1, yDensity = -1;
    bool grey = true;
};

// Decodes the picture for its size and colours, but reads the density from the raw bytes, so that
// the header itself is tested and not what a decoder makes of it.
Picture Inspect(const QByteArray &jpeg)
{
    Picture p;
    platform::TJPEGImage image;
    image.LoadFromBytes(jpeg);
    const QImage pixels = image.ToImage().convertToFormat(QImage::Format_RGB888);
    p.width = pixels.width();
    p.height = pixels.height();
    p.components = jpegtest::FrameComponents(jpeg);
    const qsizetype at = jpeg.indexOf(QByteArray("JFIF\0", 5));
    // Offsets count from the J of the marker: five bytes of name, two of version, then the unit at
    // 7 and the densities at 8 to 11. The last byte read is at + 11, hence the bound.
    if (at >= 0 && at + 11 < jpeg.size()) {
        const auto byte = [&](int i) { return static_cast<unsigned char>(jpeg[at + i]); };
        p.units = byte(7);
        // High byte first: 300 is stored as 1 and 44, and 1 * 256 + 44 gives 300.
        p.xDensity = byte(8) * 256 + byte(9);
        p.yDensity = byte(10) * 256 + byte(11);
    }
    for (int y = 0; y < pixels.height() && p.grey; ++y)
        for (int x = 0; x < pixels.width(); ++x) {
            const uchar *px = pixels.constScanLine(y) + 3 * x;
            // JPEG is lossy, so grey pixels may come back slightly tinted. A difference of 8
            // between neighbouring channels still counts as grey, 9 does not.
            if (std::abs(px[0] - px[1]) > 8 || std::abs(px[1] - px[2]) > 8) {
                p.grey = false;
                break;
            }
        }
    return p;
}

TEST_F(ScanExecution, EachTransferPathLeavesTheJpegThatWillBeSent)
{
    struct Case
    {
        const char *name;
        // What the scanner is made to offer, which decides the path the server takes. An empty
        // formats list keeps the formats of the row before.
        std::vector<std::uint16_t> mechanisms, formats;
        const char *mode;
        int resolution;
        bool nativeLogged;
        // Follows from the mode: "SZ" gives colour, "FF" gives grey in upper or lower case.
        bool grey;
    } const cases[] = {
        {"file, JFIF",
         {twain::TWSX_NATIVE, twain::TWSX_FILE},
         {twain::TWFF_BMP, twain::TWFF_JFIF},
         "SZ",
         100,
         false,
         false},
        {"file, BMP only",
         {twain::TWSX_NATIVE, twain::TWSX_FILE},
         {twain::TWFF_BMP},
         "SZ",
         300,
         false,
         false},
        {"native only", {twain::TWSX_NATIVE}, {twain::TWFF_BMP}, "FF", 150, true, true},
        {"native only, grey in any case", {twain::TWSX_NATIVE}, {}, "fF", 100, true, true},
        {"file, JFIF, grey", {twain::TWSX_FILE}, {twain::TWFF_JFIF}, "FF", 100, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Source().SetOfferedTransferMechanisms(c.mechanisms);
        if (!c.formats.empty())
            Source().SetOfferedFileFormats(c.formats);
        // The log grows over all rows, so only lines added after this point may count, or the
        // native line of an earlier row would be found again.
        const auto logBefore = LogLines().size();
        Scan("0|0|1|1", c.mode, c.resolution);
        ASSERT_TRUE(Finished());
        const auto state = Job.Snapshot();
        ASSERT_TRUE(state.ready);
        ASSERT_FALSE(state.error);
        EXPECT_TRUE(f->Timer2->isActive()) << "the pickup time-out runs";
        EXPECT_EQ(state.imagePath, TempFile("sctmp.jpg"));
        EXPECT_FALSE(Exists("sctmp.bmp")) << "no bitmap is left behind";

        const Picture p = Inspect(FileBytes(state.imagePath));
        // The frame is one inch square, so the pixel count equals the resolution: 150 dpi gives
        // 150 by 150.
        EXPECT_EQ(p.width, c.resolution);
        EXPECT_EQ(p.height, c.resolution);
        EXPECT_EQ(p.units, 1);
        EXPECT_EQ(p.xDensity, c.resolution);
        EXPECT_EQ(p.yDensity, c.resolution);
        EXPECT_EQ(p.grey, c.grey);
        // The server encodes colour; a grey scan is a colour picture of grey.
        if (std::string(c.name).rfind("file, JFIF", 0) != 0) {
            // Left out for the "file, JFIF" rows, where the scanner source writes the JPEG itself
            // and chooses its components.
            EXPECT_EQ(p.components, 3);
        }
        const QStringList lines = LogLines();
        const bool logged =
            lines.size() > logBefore && lines.mid(static_cast<int>(logBefore))
                                                .filter(QStringLiteral("Native mode - slow!!"))
                                                .size() == 1;
        EXPECT_EQ(logged, c.nativeLogged);
        // Frees the job for the next row. Timer2 is stopped as well, so that the time-out of this
        // job cannot run into the next one.
        Job.ServiceStopped();
        f->Timer2->stop();
    }
}

TEST_F(ScanExecution, AJpegTheSourceWroteIsPassedOnUnchanged)
{
    Source().SetOfferedFileFormats({twain::TWFF_JFIF});
    QByteArray written;
    const auto handler = f->Twain1->OnSourceFileTransfer;
    // Wraps the window's own handler to read the file as the source left it, before the server has
    // had a chance to touch it.
    f->Twain1->OnSourceFileTransfer = [&](twain::TTwainManager *sender, int index,
                                          const std::string &name, std::uint16_t format,
                                          bool &cancel) {
        written = FileBytes(Job.ImagePath());
        handler(sender, index, name, format, cancel);
    };
    Scan("0|0|0.5|0.5", "SZ", 200);
    ASSERT_TRUE(Finished());
    const QByteArray sent = FileBytes(Job.ImagePath());
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent, written) << "neither re-encoded nor given another density";
    // Half an inch at 200 dpi is 100 pixels, while the density stays 200.
    EXPECT_EQ(Inspect(sent).width, 100);
    EXPECT_EQ(Inspect(sent).xDensity, 200);
}

TEST_F(ScanExecution, AFrameThatIsNotFourNumbersFailsWithoutScanning)
{
    // Covers letters, a missing fourth number, an empty text, a decimal comma and an infinite
    // value.
    for (const char *frame : {"a|b|c|d", "0|0|1", "0|0|1|x", "", "0|0|1,5|2", "0|0|INF|1"}) {
        SCOPED_TRACE(frame);
        // Releases the failed job of the pass before. On the first pass there is no job, and the
        // call has to do no harm then.
        Job.ServiceStopped();
        Scan(frame, "SZ", 100);
        EXPECT_TRUE(Job.Snapshot().error);
        EXPECT_FALSE(Source().Enabled()) << "the source is not enabled";
    }
}

TEST_F(ScanExecution, AResolutionThatCannotBeCarriedFailsTheJob)
{
    // Zero and negative values are no resolution, and 40000 exceeds 32767, the largest whole part
    // a TWAIN fixed-point number can hold.
    for (const int resolution : {0, -5, 40000}) {
        SCOPED_TRACE(resolution);
        Job.ServiceStopped();
        Scan("0|0|1|1", "SZ", resolution);
        EXPECT_TRUE(Job.Snapshot().error);
        EXPECT_FALSE(Source().Enabled());
    }
}

TEST_F(ScanExecution, APictureThatCannotBeWrittenFailsTheJob)
{
    struct Case
    {
        const char *name;
        std::vector<std::uint16_t> mechanisms, formats;
        const char *blocked; // a folder stands where this file goes
    } const cases[] = {
        {"native: the bitmap", {twain::TWSX_NATIVE}, {twain::TWFF_BMP}, "sctmp.bmp"},
        {"native: the JPEG", {twain::TWSX_NATIVE}, {twain::TWFF_BMP}, "sctmp.jpg"},
        {"file: the JPEG after BMP", {twain::TWSX_FILE}, {twain::TWFF_BMP}, "sctmp.jpg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir dir(temp.path());
        // A folder of the same name makes opening the file for writing fail, without any need to
        // change permissions.
        ASSERT_TRUE(dir.mkdir(QString::fromLatin1(c.blocked)));
        Source().SetOfferedTransferMechanisms(c.mechanisms);
        Source().SetOfferedFileFormats(c.formats);
        Scan("0|0|1|1", "SZ", 100);
        ASSERT_TRUE(Finished());
        const auto state = Job.Snapshot();
        EXPECT_TRUE(state.error);
        EXPECT_FALSE(state.ready);
        // Asks for a file and not for mere existence, because in the first row the blocking folder
        // bears this very name.
        EXPECT_FALSE(QFileInfo(temp.filePath(QStringLiteral("sctmp.bmp"))).isFile())
            << "the bitmap is removed whatever happens";
        // The folder has to go before the next row, which creates its own and may use the same
        // name.
        ASSERT_TRUE(dir.rmdir(QString::fromLatin1(c.blocked)));
        Job.ServiceStopped();
    }
}

TEST_F(ScanExecution, ErrorAndCancelEventsFailTheJob)
{
    Scan("0|0|1|1", "SZ", 100);
    ASSERT_TRUE(Finished());
    Job.ServiceStopped();

    ASSERT_TRUE(Job.TryStart("100", "0|0|1|1", "SZ", QDateTime::currentDateTime(), "x", '.').id);
    // The test calls the event handler itself and does not start Timer1, so the handler alone is
    // under test.
    f->Twain1AcquireError(f->Twain1, SelectedSource, twain::TWRC_FAILURE, 0);
    EXPECT_TRUE(Job.Snapshot().error);
    EXPECT_TRUE(LogLines().last().endsWith(QStringLiteral(" Scanner error !!")));
    // Without this the next TryStart would be refused, and the error flag could still be that of
    // the first event.
    Job.ServiceStopped();

    ASSERT_TRUE(Job.TryStart("100", "0|0|1|1", "SZ", QDateTime::currentDateTime(), "x", '.').id);
    f->Twain1AcquireCancel(f->Twain1, SelectedSource);
    EXPECT_TRUE(Job.Snapshot().error);
}

TEST_F(ScanExecution, ThePickupTimeOutEndsAReadyJob)
{
    Scan("0|0|0.2|0.2", "SZ", 100);
    ASSERT_TRUE(Finished());
    // A finished job stays busy until its picture is fetched or the time-out ends it.
    ASSERT_TRUE(Job.Snapshot().busy);
    // A new interval restarts a running QTimer, so it fires about 1 ms from now. On a stopped
    // timer this would start nothing.
    f->Timer2->setInterval(1); // as if 15000 ms had passed
    ASSERT_TRUE(Eventually([] { return !Job.Snapshot().busy; }));
    EXPECT_FALSE(f->Timer2->isActive());
    EXPECT_TRUE(LogLines().last().endsWith(
        QStringLiteral(" Client does not respond...image is dropped...")));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(Job.ImagePath()))) << "the file stays";
}

} // namespace
