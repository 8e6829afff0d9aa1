// Acquisition against SANE's virtual test scanner (1 mm geometry steps, so
// frames here are whole millimetres: 5 inches is 127 mm). Every wait has a
// generous guard against a hang; nothing is timed.
#include "platform/twain/sanesource.h"
#include "platform/twain/twain.h"
#include "tests/testsupport.h"
#include "tests/twain/testdevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace twain;

namespace {

using testsupport::ProcessPendingEvents;
using Events = std::vector<std::string>;

// A file that cannot be opened gives an empty array, so a comparison of its bytes fails instead of
// reading out of bounds.
QByteArray Read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Records every event of a manager, and whether each came as it should: from
// this manager, for source 0, on the manager's thread.
class Recorder
{
public:
    explicit Recorder(TTwainManager &manager) : manager_(manager)
    {
        manager.OnSourceSetupFileXfer = [this](TTwainManager *sender, int index) {
            // Noted before the hook runs: a hook may close or drop the source, and its event must
            // be in Seen all the same.
            Note("setup", sender, index);
            if (OnSetup)
                OnSetup();
        };
        manager.OnSourceFileTransfer = [this](TTwainManager *sender, int index,
                                              const std::string &name, std::uint16_t format,
                                              bool &) {
            Note("file", sender, index);
            FileName = name;
            FileFormat = format;
        };
        manager.OnTwainAcquire = [this](TTwainManager *sender, int index, const QImage &image,
                                        bool &) {
            Note("acquire", sender, index);
            // copy() takes pixels of its own, so the picture can be examined after the handler has
            // returned, whatever becomes of the sender's buffer.
            Image = image.copy();
            if (OnAcquire)
                OnAcquire();
        };
        manager.OnAcquireError = [this](TTwainManager *sender, int index, std::uint16_t code,
                                        std::uint16_t condition) {
            Note("error", sender, index);
            ErrorCode = code;
            Condition = condition;
        };
        manager.OnAcquireCancel = [this](TTwainManager *sender, int index) {
            Note("cancel", sender, index);
        };
    }

    // One delivery raises all of an image's events, so the first brings the rest.
    ::testing::AssertionResult Wait() const
    {
        return testsupport::Eventually([this] { return !Seen.empty(); }, twaintest::ScanGuard);
    }

    // Resets what a scan is recognised by. Stray is kept, so a misdirected event counts against
    // the rest of the test, and FileFormat, ErrorCode and Condition keep their last values. The
    // hooks stay installed as well.
    void Clear()
    {
        Seen.clear();
        Image = QImage();
        FileName.clear();
    }

    Events Seen;
    // Events with the wrong sender, source index or thread. Note only counts them; Scan is where
    // the count is checked.
    int Stray = 0;
    QImage Image;
    std::string FileName;
    std::uint16_t FileFormat = 0, ErrorCode = 0, Condition = 0;
    // Optional actions run inside the event's handler. They often hold a test's locals by
    // reference, so a hook must be replaced before a scan that would run it after those locals are
    // gone.
    std::function<void()> OnSetup, OnAcquire;

private:
    void Note(const char *name, TTwainManager *sender, int index)
    {
        Seen.push_back(name);
        if (sender != &manager_ || index != 0 || QThread::currentThread() != manager_.thread())
            ++Stray;
    }

    TTwainManager &manager_;
};

// Opens source 0 of a real manager for each test and offers the usual path: Configure, then Scan,
// then a look at what the recorder holds. Tests that close the source or expect no event call
// EnableSource themselves, because Scan insists on an event and on a source that is still open.
class Acquire : public ::testing::Test
{
public: // the tables below act on the fixture through a reference
    void SetUp() override
    {
        // The list must be loaded before Source(0) can be asked for. A failed ASSERT here keeps
        // the test body from running.
        ASSERT_TRUE(manager.LoadSourceManager());
        ASSERT_GE(manager.SourceCount(), 1);
        source = manager.Source(0);
        source->SetLoaded(true);
        ASSERT_TRUE(source->Loaded());
        ResetTestOptions();
    }

    // The test backend keeps its options across closing and opening within a
    // process, so what one case forces is put back before the next.
    void ResetTestOptions() { twaintest::ResetTestDevice(Sane()); }

    // source points to the same object before and after, so tests may go on using it. Options
    // forced earlier are put back, so a test sets its own after this call.
    void Reopen()
    {
        source->SetLoaded(false);
        source->SetLoaded(true);
        ResetTestOptions();
    }

    // The cast is unchecked: it holds only while the sources the manager lists are SaneSource
    // objects.
    detail::SaneSource &Sane() { return static_cast<detail::SaneSource &>(*source); }

    // The settings a scan job makes, in the server's order.
    void Configure(std::uint16_t pixelType, std::uint16_t bits, double dpi, double right,
                   double bottom)
    {
        source->SetCapability(ICAP_BITDEPTH, bits);
        source->SetCapability(ICAP_PIXELTYPE, pixelType);
        // The unit is set before the frame because the frame's numbers are read in the current
        // unit. Here right and bottom are inches: 5 at 100 dpi means 500 pixels.
        source->SetCapability(ICAP_UNITS, TWUN_INCHES);
        source->SetCapability(ICAP_XRESOLUTION, dpi);
        source->SetCapability(ICAP_YRESOLUTION, dpi);
        source->SetCapability(CAP_INDICATORS, 0);
        source->SetImageLayoutFrame(0, 0, right, bottom);
    }

    // Runs one whole scan and returns the names of its events in order. The whole list is returned
    // so that an unexpected extra event makes the caller's comparison fail too. The checks are
    // EXPECTs because gtest's ASSERTs cannot be used in a function that returns a value.
    Events Scan()
    {
        // Cleared before the start: with an old event still in Seen, Wait would return at once.
        events.Clear();
        EXPECT_TRUE(source->EnableSource(false, false));
        EXPECT_TRUE(events.Wait()) << "no event before the hang guard";
        // The delivery joined the worker, so anything further is posted by now.
        ProcessPendingEvents();
        EXPECT_EQ(events.Stray, 0);
        EXPECT_FALSE(source->Enabled()) << "disabled after its image";
        EXPECT_TRUE(source->Loaded()) << "open after its image";
        return events.Seen;
    }

    // A scan that lasts far longer than any test: the device waits between buffers.
    void ConfigureSlowScan()
    {
        // 7.8 inches is 198.12 mm, just inside the 200 mm bed. At 300 dpi that is about 2340
        // pixels a side, so there are many buffers to wait between.
        Configure(TWPT_GRAY, 8, 300, 7.8, 7.8);
        ASSERT_TRUE(Sane().SetRawOption("read-delay", "true"));
        ASSERT_TRUE(Sane().SetRawOption("read-delay-duration", "200000"));
    }

    // Declared before events, whose initialiser binds to it and installs the handlers.
    TTwainManager manager;
    Recorder events{manager};
    // Borrowed from the manager. After the manager has been unloaded it must be fetched again with
    // Source(0).
    TTwainSource *source = nullptr;
};

TEST_F(Acquire, NativeScanDeliversTheFrameAtTheResolution)
{
    const struct
    {
        const char *name;
        // bits counts the whole pixel, not one channel: 24 is three channels of 8. One-bit scans
        // are expected as 8-bit grey images.
        std::uint16_t pixelType, bits;
        QImage::Format format;
    } cases[] = {
        {"grey", TWPT_GRAY, 8, QImage::Format_Grayscale8},
        {"colour", TWPT_RGB, 24, QImage::Format_RGB888},
        {"black and white", TWPT_BW, 1, QImage::Format_Grayscale8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Configure(c.pixelType, c.bits, 100, 5, 5);
        ASSERT_EQ(Scan(), Events{"acquire"});
        EXPECT_EQ(events.Image.size(), QSize(500, 500));
        EXPECT_EQ(events.Image.format(), c.format);
        // 100 / 0.0254 is 3937.007..., which QImage holds as a whole number.
        EXPECT_EQ(events.Image.dotsPerMeterX(), 3937); // 100 dpi
    }
    // Lineart holds black and white alone.
    std::set<int> values;
    // events.Image still holds the last row's scan, so the black and white case must stay last in
    // the table. Its format has one byte a pixel, which is why x can index the line directly.
    for (int y = 0; y < events.Image.height(); ++y)
        for (int x = 0; x < events.Image.width(); ++x)
            values.insert(events.Image.constScanLine(y)[x]);
    // Both values have to occur: an all-white or all-black picture fails as well.
    EXPECT_EQ(values, (std::set<int>{0, 255}));
}

TEST_F(Acquire, TheFrameMeansTheSameAreaInEveryUnit)
{
    // 5 inches is a whole 127 mm, exact whatever steps the device's geometry takes.
    const struct
    {
        const char *name;
        std::uint16_t units;
        double right, bottom;
        // All but the last row describe the same 5 inches: 12.7 / 2.54 = 5 and 500 / 100 = 5. The
        // last is cut to the bed: 200 / 25.4 x 100 = 787.4, so 787 pixels.
        QSize size;
    } cases[] = {
        {"inches", TWUN_INCHES, 5, 5, {500, 500}},
        {"centimetres", TWUN_CENTIMETERS, 12.7, 12.7, {500, 500}},
        {"pixels at 100 dpi", TWUN_PIXELS, 500, 500, {500, 500}},
        {"beyond the 200 mm bed", TWUN_INCHES, 100, 100, {787, 787}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a frame of one inch, so a size of 500 can only come from the frame set below
        // in the row's own unit.
        Configure(TWPT_GRAY, 8, 100, 1, 1);
        ASSERT_EQ(source->SetCapability(ICAP_UNITS, c.units), TWRC_SUCCESS);
        // Not compared with TWRC_SUCCESS, because a frame cut to the bed answers TWRC_CHECKSTATUS.
        EXPECT_NE(source->SetImageLayoutFrame(0, 0, c.right, c.bottom), TWRC_FAILURE);
        ASSERT_EQ(Scan(), Events{"acquire"});
        EXPECT_EQ(events.Image.size(), c.size);
    }
    EXPECT_EQ(source->SetCapability(ICAP_UNITS, TWUN_INCHES), TWRC_SUCCESS);
    EXPECT_EQ(source->SetImageLayoutFrame(0, 0, 100, 100), TWRC_CHECKSTATUS)
        << "brought onto the bed";

    // One inch: 100 lines where the geometry is continuous; a device in whole
    // millimetres takes 25 mm, 98 lines.
    Configure(TWPT_GRAY, 8, 100, 1, 1);
    ASSERT_EQ(Scan(), Events{"acquire"});
    EXPECT_TRUE(events.Image.size() == QSize(100, 100) || events.Image.size() == QSize(98, 98))
        << events.Image.width() << " x " << events.Image.height();

    // In the order left, top, right, bottom: a right edge before the left one, a frame of no
    // height, and a right edge that is not a number. NAN needs a row of its own because every
    // ordered comparison with it is false.
    for (const auto &bad : {std::vector<double>{1, 0, 0, 1}, {0, 1, 1, 1}, {0, 0, NAN, 1}}) {
        EXPECT_EQ(source->SetImageLayoutFrame(bad[0], bad[1], bad[2], bad[3]), TWRC_FAILURE);
    }
}

TEST_F(Acquire, FileTransferFollowsWhatTheSourceOffers)
{
    const struct
    {
        const char *name;
        std::vector<std::uint16_t> mechanisms, formats;
        Events expected;
        // 0 marks the row in which file transfer is not offered; fileOffered below is derived from
        // it.
        std::uint16_t format;
    } cases[] = {
        {"JFIF offered",
         {TWSX_NATIVE, TWSX_FILE},
         {TWFF_BMP, TWFF_JFIF},
         {"setup", "file"},
         TWFF_JFIF},
        {"BMP alone", {TWSX_NATIVE, TWSX_FILE}, {TWFF_BMP}, {"setup", "file"}, TWFF_BMP},
        {"native alone", {TWSX_NATIVE}, {TWFF_BMP, TWFF_JFIF}, {"acquire"}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Reopen();
        source->SetOfferedTransferMechanisms(c.mechanisms);
        source->SetOfferedFileFormats(c.formats);
        // Each row has its own folder, and OnSetup is replaced in each row because it holds this
        // one by reference.
        QTemporaryDir dir;
        // The server's choice: JFIF when the source lists it, else BMP.
        events.OnSetup = [&] {
            const std::optional<CapabilityValues> formats =
                source->GetCapability(ICAP_IMAGEFILEFORMAT);
            // Items are texts, so JFIF is looked for as "4". With no answer, or with another
            // container than an enumeration, the choice falls to BMP.
            const bool jfif = formats && formats->Container == TWON_ENUMERATION &&
                              std::count(formats->Items.begin(), formats->Items.end(), "4") > 0;
            source->SetupFileTransfer(dir.filePath(jfif ? "sctmp.jpg" : "sctmp.bmp").toStdString(),
                                      jfif ? TWFF_JFIF : TWFF_BMP);
        };

        const bool fileOffered = c.format != 0;
        EXPECT_EQ(source->SetCapability(ICAP_XFERMECH, TWSX_FILE),
                  fileOffered ? TWRC_SUCCESS : TWRC_FAILURE);
        EXPECT_EQ(source->TransferMode(), TWSX_FILE) << "recorded even when refused";
        if (!fileOffered) {
            // The refusal above still left TWSX_FILE recorded, so native transfer has to be asked
            // for again before the scan.
            EXPECT_EQ(source->SetCapability(ICAP_XFERMECH, TWSX_NATIVE), TWRC_SUCCESS);
        }
        Configure(TWPT_GRAY, 8, 300, 5, 5);
        ASSERT_EQ(Scan(), c.expected);

        // Hidden files are listed too, so that a leftover temporary file with a leading dot would
        // be noticed.
        const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        if (!fileOffered) {
            // 5 inches x 300 dpi = 1500 pixels.
            EXPECT_EQ(events.Image.size(), QSize(1500, 1500));
            EXPECT_TRUE(files.isEmpty());
            continue;
        }
        const QString name = c.format == TWFF_JFIF ? "sctmp.jpg" : "sctmp.bmp";
        EXPECT_EQ(events.FileName, dir.filePath(name).toStdString());
        EXPECT_EQ(events.FileFormat, c.format);
        EXPECT_EQ(files, QStringList{name}) << "nothing but the file";
        QImage written;
        ASSERT_TRUE(written.load(dir.filePath(name), c.format == TWFF_JFIF ? "JPEG" : "BMP"));
        EXPECT_EQ(written.size(), QSize(1500, 1500));
        if (c.format == TWFF_JFIF) {
            const QByteArray bytes = Read(dir.filePath(name));
            // A JFIF file starts with two markers and a length of two bytes each, so the
            // identifier begins at byte 6. The explicit length 5 keeps its closing zero in the
            // comparison.
            EXPECT_EQ(bytes.mid(6, 5), QByteArray("JFIF\0", 5));
            // The density follows the two version bytes: a unit of 1 for dots per inch, then
            // 0x012C = 300 across and down.
            EXPECT_EQ(bytes.mid(13, 5), QByteArray("\x01\x01\x2C\x01\x2C", 5)); // 300 dpi
        }
    }
}

TEST_F(Acquire, DeviceVariantsGiveTheSamePicture)
{
    // Scans one picture with the plain settings, for the variants to be compared with. The
    // returned QImage shares its pixels with events.Image and keeps them when the next scan clears
    // the recorder.
    const auto baseline = [this](std::uint16_t pixelType, std::uint16_t bits, const char *picture) {
        Reopen();
        EXPECT_TRUE(Sane().SetRawOption("test-picture", picture));
        Configure(pixelType, bits, 100, 5, 5);
        EXPECT_EQ(Scan(), Events{"acquire"});
        return events.Image;
    };
    // The device draws its colour pattern differently at 16 bits; its grid
    // is the same at every depth.
    const QImage colour = baseline(TWPT_RGB, 24, "Color pattern");
    const QImage grey = baseline(TWPT_GRAY, 8, "Color pattern");
    const QImage colourGrid = baseline(TWPT_RGB, 24, "Grid");
    const QImage greyGrid = baseline(TWPT_GRAY, 8, "Grid");

    using Options = std::vector<std::pair<const char *, const char *>>;
    const Options grid{{"test-picture", "Grid"}};
    const struct
    {
        const char *name;
        // As in Configure, bits is for the whole pixel: 48 is three channels of 16.
        std::uint16_t pixelType, bits;
        Options options;
        // Refers to one of the four baselines above, which outlive the table.
        const QImage &same;
    } cases[] = {
        {"three passes", TWPT_RGB, 24, {{"three-pass", "true"}}, colour},
        {"three passes, blue first",
         TWPT_RGB,
         24,
         {{"three-pass", "true"}, {"three-pass-order", "BGR"}},
         colour},
        {"colour, 16 bits", TWPT_RGB, 48, grid, colourGrid},
        {"grey, 16 bits", TWPT_GRAY, 16, grid, greyGrid},
        {"colour in reads of 7 bytes",
         TWPT_RGB,
         24,
         {{"read-limit", "true"}, {"read-limit-size", "7"}},
         colour},
        {"grey in reads of 7 bytes",
         TWPT_GRAY,
         8,
         {{"read-limit", "true"}, {"read-limit-size", "7"}},
         grey},
    };
    // The reads of 7 bytes test how pieces are joined: a colour line has 500 x 3 = 1500 bytes and
    // a grey one 500, and neither is a multiple of 7. Reads therefore end inside lines, and in
    // colour inside pixels.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Reopen();
        Configure(c.pixelType, c.bits, 100, 5, 5);
        // Set after Reopen, which would put them back.
        for (const auto &[name, value] : c.options)
            ASSERT_TRUE(Sane().SetRawOption(name, value)) << name;
        ASSERT_EQ(Scan(), Events{"acquire"});
        EXPECT_EQ(events.Image.size(), QSize(500, 500));
        // The 16-bit rows are compared with 8-bit baselines, so their samples must have been
        // brought down to 8 bits. Checking the format first tells a wrong format from wrong
        // pixels.
        EXPECT_EQ(events.Image.format(), c.same.format());
        EXPECT_TRUE(events.Image == c.same) << "the same pixels";
    }
}

TEST_F(Acquire, PaddedAndUnknownHeightScans)
{
    Configure(TWPT_GRAY, 8, 100, 5, 5);
    ASSERT_TRUE(Sane().SetRawOption("ppl-loss", "5")); // lines padded by 5 pixels
    ASSERT_EQ(Scan(), Events{"acquire"});
    // 500 - 5 = 495 pixels count, while each line still carries its padding. A reader that took
    // the width for the line length would shift every line after the first.
    EXPECT_EQ(events.Image.size(), QSize(495, 500));

    Reopen();
    Configure(TWPT_RGB, 24, 100, 5, 5);
    ASSERT_TRUE(Sane().SetRawOption("hand-scanner", "true")); // height -1, width 11 cm
    ASSERT_EQ(Scan(), Events{"acquire"});
    // 110 mm / 25.4 x 100 dpi = 433.07, so 433 pixels.
    EXPECT_EQ(events.Image.width(), 433);
    // The device does not announce a height, so the test asks only for some lines.
    EXPECT_GT(events.Image.height(), 0);
    EXPECT_EQ(events.Image.format(), QImage::Format_RGB888);
}

TEST_F(Acquire, SaneStatusesReachTheirEventAndTheSourceScansAgain)
{
    const struct
    {
        const char *status;
        const char *event;
        // Compared only for the "error" rows; a cancelled scan raises an event without a code.
        std::uint16_t condition;
    } cases[] = {
        {"SANE_STATUS_IO_ERROR", "error", TWCC_OPERATIONERROR},
        {"SANE_STATUS_JAMMED", "error", TWCC_PAPERJAM},
        {"SANE_STATUS_NO_DOCS", "error", TWCC_NOMEDIA},
        {"SANE_STATUS_NO_MEM", "error", TWCC_LOWMEMORY},
        {"SANE_STATUS_ACCESS_DENIED", "error", TWCC_DENIED},
        {"SANE_STATUS_COVER_OPEN", "error", TWCC_INTERLOCK},
        {"SANE_STATUS_DEVICE_BUSY", "error", TWCC_CHECKDEVICEONLINE},
        {"SANE_STATUS_INVAL", "error", TWCC_BADVALUE},
        {"SANE_STATUS_UNSUPPORTED", "error", TWCC_BUMMER},
        {"SANE_STATUS_EOF", "error", TWCC_BUMMER}, // ended before its first line
        {"SANE_STATUS_CANCELLED", "cancel", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        for (const auto mechanism : {TWSX_NATIVE, TWSX_FILE}) {
            SCOPED_TRACE(mechanism);
            source->SetCapability(ICAP_XFERMECH, mechanism);
            Configure(TWPT_GRAY, 8, 100, 5, 5);
            ASSERT_TRUE(Sane().SetRawOption("read-return-value", c.status));
            // Clear leaves Condition alone, so it is zeroed here: a value from the row before must
            // not pass for this one's.
            events.Condition = 0;
            // One event only, with file transfer too: a scan that fails never gets as far as
            // "setup".
            ASSERT_EQ(Scan(), Events{c.event});
            if (std::string(c.event) == "error") {
                EXPECT_EQ(events.ErrorCode, TWRC_FAILURE);
                EXPECT_EQ(events.Condition, c.condition);
            }
        }
        // The scan was cancelled on the device, so it starts afresh.
        source->SetCapability(ICAP_XFERMECH, TWSX_NATIVE);
        ASSERT_TRUE(Sane().SetRawOption("read-return-value", "Default"));
        ASSERT_EQ(Scan(), Events{"acquire"});
        EXPECT_EQ(events.Image.size(), QSize(500, 500));
    }
}

TEST_F(Acquire, AFileThatCannotBeWrittenIsAnError)
{
    QTemporaryDir dir;
    const struct
    {
        const char *name;
        std::function<void()> setup;
    } cases[] = {
        {"missing folder",
         [&] {
             // The folder "gone" is never made. The failure is expected only when the file is
             // written, after the scan itself has succeeded.
             source->SetupFileTransfer(dir.filePath("gone/sctmp.bmp").toStdString(), TWFF_BMP);
         }},
        {"never set up", [] {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Reopen();
        ASSERT_EQ(source->SetCapability(ICAP_XFERMECH, TWSX_FILE), TWRC_SUCCESS);
        Configure(TWPT_GRAY, 8, 100, 1, 1);
        events.OnSetup = c.setup;
        // "setup" comes first in both rows, since that handler is the place to name the file. The
        // error follows once the handler has returned.
        ASSERT_EQ(Scan(), (Events{"setup", "error"}));
        EXPECT_EQ(events.ErrorCode, TWRC_FAILURE);
        EXPECT_EQ(events.Condition, TWCC_FILEWRITEERROR);
        // AllEntries covers folders as well: neither a partial file nor the missing folder may
        // have been made.
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }
}

TEST_F(Acquire, SetUpRequestsAreRefusedWhileTheSourceScans)
{
    source->SetLoaded(false);
    EXPECT_FALSE(source->EnableSource(false, false)) << "closed";
    EXPECT_EQ(source->SetupFileTransfer("/tmp/x.bmp", TWFF_BMP), TWRC_FAILURE);
    source->SetLoaded(true);
    EXPECT_EQ(source->SetupFileTransfer("/tmp/x.tif", 0), TWRC_FAILURE) << "not offered";

    // The scan must still be running during all the checks below; a quick one could end between
    // them and the refusals would no longer be due.
    ConfigureSlowScan();
    ASSERT_TRUE(source->EnableSource(false, false));
    EXPECT_TRUE(source->Enabled());
    EXPECT_FALSE(source->EnableSource(false, false)) << "already scanning";
    EXPECT_EQ(source->SetCapability(ICAP_XRESOLUTION, 200), TWRC_FAILURE);
    EXPECT_EQ(source->SetImageLayoutFrame(0, 0, 1, 1), TWRC_FAILURE);
    EXPECT_FALSE(source->GetCapability(ICAP_XRESOLUTION)) << "the device is the worker's";
    EXPECT_FALSE(Sane().SetRawOption("mode", "Color"));
    // A contrast with ICAP_XRESOLUTION above: this one can be answered without asking the device.
    EXPECT_TRUE(source->GetCapability(ICAP_XFERMECH)) << "the layer's own settings answer";
    source->SetLoaded(false);
    EXPECT_FALSE(source->Enabled());
}

TEST_F(Acquire, ClosingMidScanCancelsQuietly)
{
    const struct
    {
        const char *name;
        std::function<void(Acquire &)> close;
    } ways[] = {
        {"closing the source", [](Acquire &t) { t.source->SetLoaded(false); }},
        {"unloading the source manager", [](Acquire &t) { t.manager.UnloadSourceManager(false); }},
        {"unloading the library", [](Acquire &t) { t.manager.UnloadLibrary(); }},
    };
    for (const auto &way : ways) {
        // Three ways at two moments make six rounds, each with a scan of its own.
        for (const int runFor : {0, 300}) { // before or after the reads begin
            SCOPED_TRACE(std::string(way.name) + " after " + std::to_string(runFor) + " ms");
            // Unloading empties the list while closing the source does not, so the list is loaded
            // only when needed.
            if (manager.SourceCount() == 0) {
                ASSERT_TRUE(manager.LoadSourceManager());
            }
            // Fetched anew in each round, because a pointer from before an unload must not be
            // used.
            source = manager.Source(0);
            source->SetLoaded(true);
            ConfigureSlowScan();
            events.Clear();
            ASSERT_TRUE(source->EnableSource(false, false));
            // qWait runs the event loop, so an event raised while the scan is still going would
            // also be recorded.
            QTest::qWait(runFor);
            way.close(*this);
            ProcessPendingEvents(); // closing joined the worker: what it queued is posted
            // Neither "cancel" nor "error": a scan ended by the program itself raises nothing.
            EXPECT_EQ(events.Seen, Events{});
        }
    }
    // The device is free again: a fresh scan works.
    ASSERT_TRUE(manager.LoadSourceManager());
    source = manager.Source(0);
    source->SetLoaded(true);
    // The read delay set by ConfigureSlowScan survives closing, so without this the last scan
    // would be slow too.
    ResetTestOptions();
    Configure(TWPT_GRAY, 8, 100, 1, 1);
    EXPECT_EQ(Scan(), Events{"acquire"});
}

TEST_F(Acquire, AManagerDestroyedMidScanWaitsForItsWorker)
{
    auto other = std::make_unique<TTwainManager>();
    ASSERT_TRUE(other->LoadSourceManager());
    // The fixture's own manager has source 0 open at this point, so the second manager scans with
    // the next source.
    TTwainSource *scanning = other->Source(1);
    scanning->SetLoaded(true);
    bool raised = false;
    // The recorder listens to the fixture's manager only, so this one needs handlers of its own.
    other->OnAcquireCancel = [&](TTwainManager *, int) { raised = true; };
    other->OnTwainAcquire = [&](TTwainManager *, int, const QImage &, bool &) { raised = true; };
    auto *sane = static_cast<detail::SaneSource *>(scanning);
    ASSERT_TRUE(sane->SetRawOption("read-delay", "true"));
    ASSERT_TRUE(sane->SetRawOption("read-delay-duration", "200000"));
    ASSERT_TRUE(scanning->EnableSource(false, false));
    QTest::qWait(100);
    // scanning and sane point into the manager and must not be used after this.
    other.reset(); // joins the worker: what it queued is posted
    ProcessPendingEvents();
    EXPECT_FALSE(raised);
}

TEST_F(Acquire, HandlersMayCloseOrDropTheSource)
{
    // Closing inside the image's own handler.
    events.OnAcquire = [&] { source->SetLoaded(false); };
    Configure(TWPT_GRAY, 8, 100, 1, 1);
    events.Clear();
    // Scan cannot be used here: it expects the source to be open after its image, and this handler
    // closes it.
    ASSERT_TRUE(source->EnableSource(false, false));
    ASSERT_TRUE(events.Wait());
    EXPECT_EQ(events.Seen, Events{"acquire"});
    EXPECT_FALSE(source->Loaded());
    events.OnAcquire = nullptr;

    // Dropping every source before the file is written: nothing more happens.
    const struct
    {
        const char *name;
        std::function<void(Acquire &)> drop;
    } ways[] = {
        {"closed", [](Acquire &t) { t.source->SetLoaded(false); }},
        {"destroyed", [](Acquire &t) { t.manager.UnloadSourceManager(false); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        if (manager.SourceCount() == 0) {
            ASSERT_TRUE(manager.LoadSourceManager());
        }
        source = manager.Source(0);
        source->SetLoaded(true);
        QTemporaryDir dir;
        // File transfer raises "setup" before anything is written, which gives the handler a
        // moment to drop the source.
        ASSERT_EQ(source->SetCapability(ICAP_XFERMECH, TWSX_FILE), TWRC_SUCCESS);
        Configure(TWPT_GRAY, 8, 100, 1, 1);
        events.OnSetup = [&] {
            // A valid name is given first, so a missing file can only be due to the drop and not
            // to a lack of set-up.
            source->SetupFileTransfer(dir.filePath("sctmp.bmp").toStdString(), TWFF_BMP);
            // This runs inside the delivery of the source's own event. In the "destroyed" row the
            // source is gone when the handler returns, so the delivery must not touch it
            // afterwards.
            way.drop(*this);
        };
        events.Clear();
        ASSERT_TRUE(source->EnableSource(false, false));
        ASSERT_TRUE(events.Wait());
        // Wait returns as soon as "setup" is seen. This brings in whatever else was posted, so the
        // check below can show that no "file", "error" or "cancel" followed.
        ProcessPendingEvents();
        EXPECT_EQ(events.Seen, Events{"setup"});
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }
}

} // namespace
