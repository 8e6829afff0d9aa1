// Local scanning on the SANE test device: the source's set-up, previews and
// scans in native and file transfer, and the event handlers' failures.
#include "client/fit.h"
#include "client/localscan.h"
#include "platform/twain/twain.h"
#include "tests/client/clientfixture.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace client;

namespace {

TEST(FitToAspect, PreviewFrameKeepsTheBedsShape)
{
    // The larger size that fits into 300 by 400 with the bed's proportions, rounded to whole
    // pixels. For 8.5 by 11 the width is the limit: 300 * 11 / 8.5 = 388.2, so 388. For 8.5 by 14
    // the height is: 400 * 8.5 / 14 = 242.9, so 243.
    const struct
    {
        long double width, height;
        QSize expected;
    } cases[] = {
        {8.5L, 11, {300, 388}},
        {8.27L, 11.69L, {283, 400}},
        {8.5L, 14, {243, 400}},
        {11.69L, 8.27L, {300, 212}},
    };
    for (const auto &c : cases) {
        QWidget control;
        control.resize(10, 10);
        FitToAspect(control, 300, 400, c.width, c.height);
        EXPECT_EQ(control.size(), c.expected) << static_cast<double>(c.width);
    }
    // A bed without a width or height has no aspect to keep. The odd size 123 by 45 makes any
    // resize visible.
    QWidget control;
    control.resize(123, 45);
    FitToAspect(control, 300, 400, 8.5L, 0);
    EXPECT_EQ(control.size(), QSize(123, 45)) << "a height of 0 leaves the size";
    FitToAspect(control, 300, 400, 0, 11);
    EXPECT_EQ(control.size(), QSize(123, 45));
}

TEST(LocalScanParts, FileFormatAndNames)
{
    twain::CapabilityValues formats;
    formats.Container = twain::TWON_ENUMERATION;
    // The items are numbers written as text, and "4" is the JFIF format. The later "40" shows that
    // an item is compared as a whole, not by its first digit.
    formats.Items = {"2", "4"};
    EXPECT_EQ(client::local::ChooseFileFormat(formats).extension, ".jpg");
    EXPECT_EQ(client::local::ChooseFileFormat(formats).format, twain::TWFF_JFIF);
    formats.Items = {"2", "40"};
    EXPECT_EQ(client::local::ChooseFileFormat(formats).format, twain::TWFF_BMP);
    // A source that reports no formats at all is treated like one without JFIF and gets BMP.
    EXPECT_EQ(client::local::ChooseFileFormat(std::nullopt).extension, ".bmp");
    EXPECT_EQ(client::local::WithJpegExtension("/t/temp.bmp"), "/t/temp.jpg");
    // The dot in the folder name is not an extension, so .jpg is appended instead of cutting the
    // path at /t.
    EXPECT_EQ(client::local::WithJpegExtension("/t.d/temp"), "/t.d/temp.jpg");
}

// Runs the form with the test device as local source, with temporary folders for the transfer
// files and the saved pictures. The tests drive the form's own handlers and the globals they work
// on, such as ScanQueue, ImagePath and MarkerCount.
class LocalRun : public clienttest::ClientFixture
{
protected:
    // tempEnv takes its value from temp, so temp must stay declared before it. Members are
    // destroyed in reverse order, so the variable's guard goes before the folder does.
    LocalRun() : tempEnv("TEMP", temp.path().toStdString()) {}

    void SetUp() override
    {
        // The settings are stored before Create, so that the form comes up with the local device
        // already selected.
        Store("Scanner", "local");
        Store("Local", clienttest::TestDevice);
        Create();
        // Source() dereferences the entry of SelectedSource, so no test may go on with -1.
        ASSERT_GE(SelectedSource, 0) << "the test device";
        // Panel 1 of the status bar holds the destination file. The first picture takes this name,
        // doc.jpg, and the tests look for the results in its folder.
        form->StatusBar1->SetPanelText(1, dest.path() + QStringLiteral("/doc.jpg"));
    }
    twain::TTwainSource &Source() const { return *form->Twain1->Source(SelectedSource); }
    // A run is over when the busy indicator is gone or stopped, Timer3 has no further step pending
    // and the source is disabled. One of these alone is not enough: between two queued areas the
    // source may be idle while the timer still waits to start the next one.
    bool RunEnded() const
    {
        const bool stopped = form->BusyThread() == nullptr || form->BusyThread()->Terminated();
        return stopped && !form->Timer3->isActive() && !Source().Enabled();
    }
    // Sorted by name, so that front() in the tests does not depend on the folder's own order.
    QStringList DestFiles() const { return QDir(dest.path()).entryList(QDir::Files, QDir::Name); }
    QStringList TempFiles() const { return QDir(temp.path()).entryList(QDir::Files, QDir::Name); }
    // Marker 1 covers 10,10 to 30,30 and marker 3 covers 30,10 to 50,30. The count goes up with
    // each call, so a test that needs a fresh set must put it back to 0.
    void SmallMarker(int n)
    {
        // Small areas keep the test device quick.
        Markers[static_cast<std::size_t>(MarkerCount++)].setCoords(10 * n, 10, 10 * n + 20, 30);
    }

    QTemporaryDir temp;
    QTemporaryDir dest;
    testsupport::ScopedEnv tempEnv;
};

TEST_F(LocalRun, SetupFitsThePreviewAndReplacesTheResolutions)
{
    // The expected size comes from the device's own bed, so the test holds for whatever dimensions
    // it reports. A width of 0 would leave nothing to fit.
    ASSERT_GT(PhysicalWidth, 0);
    const std::optional<QSize> fitted = client::FitSize(300, 400, PhysicalWidth, PhysicalHeight);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(form->Bevel1->size(), *fitted);
    EXPECT_EQ(form->Image1->size(), *fitted);
    EXPECT_EQ(form->Bevel1->pos(), QPoint(351, 13));
    const int count = form->ComboBox2->count();
    ASSERT_GT(count, 0);
    // Choosing the last resolution first gives the second set-up something to reset; otherwise an
    // index of 0 would prove little.
    form->ComboBox2->setCurrentIndex(count - 1);
    form->SetupLocalSource();
    EXPECT_EQ(form->ComboBox2->count(), count) << "replaced, not extended";
    EXPECT_EQ(form->ComboBox2->currentIndex(), 0);
    // Set-up opens the source just to ask for its capabilities and must not leave it loaded.
    EXPECT_FALSE(Source().Loaded());
}

TEST_F(LocalRun, PreviewAndScanInEachTransferMode)
{
    using namespace twain;
    // File transfer is used when the source offers it, and JFIF is then preferred. With BMP only,
    // the file is converted, so the preview still counts as JPEG; a native preview comes as an
    // image in memory and does not.
    const struct
    {
        const char *name;
        std::vector<std::uint16_t> mechanisms;
        std::vector<std::uint16_t> formats;
        bool jpegPreview;
    } cases[] = {
        {"native", {TWSX_NATIVE}, {TWFF_BMP, TWFF_JFIF}, false},
        {"file with JFIF", {TWSX_NATIVE, TWSX_FILE}, {TWFF_JFIF}, true},
        {"file with BMP only", {TWSX_NATIVE, TWSX_FILE}, {TWFF_BMP}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Source().SetOfferedTransferMechanisms(c.mechanisms);
        Source().SetOfferedFileFormats(c.formats);
        // The wait below looks for a picture, and one left from the case before would end it at
        // once.
        form->Image1->ClearPicture();
        form->ToolButton11Click(); // grey down: the preview stays colour
        form->ToolButton6Click();
        ASSERT_TRUE(
            testsupport::Eventually([&] { return form->Image1->HasPicture() && RunEnded(); }));
        EXPECT_EQ(form->Image1->IsJpeg(), c.jpegPreview);
        EXPECT_FALSE(form->Image1->Picture().isGrayscale());
        EXPECT_FALSE(QFile::exists(temp.path() + QStringLiteral("/temp.bmp")));

        // Rows and files pile up over the three cases, so each case is measured against the counts
        // at its start.
        const int rows = form->NextGrid1->rowCount();
        const int files = static_cast<int>(DestFiles().size());
        // Two markers make two queued areas, and these must give two rows and two files from one
        // click.
        SmallMarker(1);
        SmallMarker(3);
        form->Button5Click();
        ASSERT_TRUE(testsupport::Eventually(
            [&] { return form->NextGrid1->rowCount() == rows + 2 && RunEnded(); }));
        EXPECT_EQ(static_cast<int>(DestFiles().size()), files + 2);
        for (const QString &name : DestFiles()) {
            const std::string bytes =
                testsupport::ReadFile(dest.path().toStdString() + "/" + name.toStdString());
            ASSERT_GE(bytes.size(), 2u);
            // FF D8 opens every JPEG file. Checking the bytes shows that the BMP and native cases
            // were really converted and not just named .jpg.
            EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF) << name.toStdString();
            EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xD8) << name.toStdString();
        }
        EXPECT_FALSE(QFile::exists(temp.path() + QStringLiteral("/temp.bmp")))
            << "the BMP goes once converted";
        EXPECT_TRUE(ScanQueue.empty());
        form->ToolButton11Click(); // back to colour
        // Otherwise the next case would scan these two areas again along with its own and miss the
        // expected count.
        MarkerCount = 0;
    }
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_EQ(DestFiles().front(), QStringLiteral("doc.jpg"));
}

TEST_F(LocalRun, ErrorsAndCancelsStopTheIndicator)
{
    // The handlers are called directly, so the indicator has to be started by hand for them to
    // have something to stop.
    form->StartBusyIndicator();
    form->Twain1AcquireCancel(form->Twain1, SelectedSource);
    EXPECT_TRUE(form->BusyThread()->Terminated());
    EXPECT_TRUE(messages.Messages().empty()) << "a cancel is silent";

    form->StartBusyIndicator();
    form->Twain1AcquireError(form->Twain1, SelectedSource, twain::TWRC_FAILURE, 0);
    EXPECT_TRUE(form->BusyThread()->Terminated());
    EXPECT_EQ(messages.Messages(), std::vector<QString>{LangText("m021")});

    // A resolution the source cannot take: the area is not started.
    messages.Clear();
    // One area is left waiting while another is started by hand, which shows whether a failed
    // start touches the rest of the queue.
    ScanQueue = "1|1|2|2;";
    form->StartScan("0|0|1|1", "sz", 0);
    EXPECT_TRUE(form->BusyThread()->Terminated());
    EXPECT_EQ(messages.Messages(), std::vector<QString>{LangText("m021")});
    EXPECT_EQ(ScanQueue, "1|1|2|2;") << "the rest stays queued";
}

TEST_F(LocalRun, NativeAcquisitionGivesOnePicture)
{
    // With this flag down, the page is saved as a scan rather than shown as the preview.
    IsPreview = false;
    QImage page(20, 20, QImage::Format_RGB32);
    page.fill(Qt::white);
    bool cancel = false;
    form->Twain1TwainAcquire(form->Twain1, SelectedSource, page, cancel);
    // The handler sets cancel after the first page. The second call passes the flag in still set,
    // and that is what makes the handler drop the page.
    EXPECT_TRUE(cancel);
    form->Twain1TwainAcquire(form->Twain1, SelectedSource, page, cancel);
    EXPECT_EQ(form->NextGrid1->rowCount(), 1) << "a pending page after Cancel is dropped";
    EXPECT_EQ(DestFiles(), QStringList{"doc.jpg"});
    // The timer starts the next queued area, so it must be running after a page even when nothing
    // more is queued.
    EXPECT_TRUE(form->Timer3->isActive());
}

// Gives the permission bits without the file type. A file that cannot be read about gives 0, which
// fails a comparison with 0600 instead of passing unnoticed.
mode_t ModeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(LocalRun, AScanThatCannotBeSavedIsKeptAndTheMessageSaysWhyAndWhere)
{
    // The destination's folder went after the scan was started.
    const QString missing = dest.path() + QStringLiteral("/gone/doc.jpg");
    form->StatusBar1->SetPanelText(1, missing);
    // Built with strerror rather than written out, because the system's wording depends on the
    // locale.
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOENT));
    IsPreview = false;

    // A file transfer: the picture is set aside from the next transfer's name.
    for (int n = 1; n <= 2; ++n) {
        // The two pages differ in content, so the check below would notice the second one
        // overwriting the first.
        const std::string page = "page " + std::to_string(n);
        ImagePath = temp.path().toStdString() + "/temp.jpg";
        ImageFormat = twain::TWFF_JFIF;
        // Written anew in each pass, since the handler moves the file away to its kept name.
        testsupport::WriteFile(ImagePath, page);
        bool cancel = false;
        form->Twain1SourceFileTransfer(form->Twain1, SelectedSource, ImagePath, ImageFormat,
                                       cancel);
        // The number is the first one free: temp_1.jpg for the first page, and temp_2.jpg for the
        // second because the first is still there.
        const QString kept = temp.path() + QStringLiteral("/temp_%1.jpg").arg(n);
        EXPECT_EQ(messages.Messages().back(), LangText("m021") + QStringLiteral(" : ") + reason +
                                                  QStringLiteral("\n") + kept +
                                                  QStringLiteral(" -> ") + missing);
        EXPECT_EQ(testsupport::ReadFile(kept.toStdString()), page);
        EXPECT_TRUE(form->Timer3->isActive()) << "the queue goes on";
        // Stops the next step from running, and makes the check in the second pass see a timer
        // started by that pass.
        form->Timer3->stop();
    }
    EXPECT_EQ(form->NextGrid1->rowCount(), 0) << "nothing listed that is not there";

    // A native transfer: the picture exists only in memory until it is kept.
    messages.Clear();
    QImage page(20, 20, QImage::Format_RGB32);
    page.fill(Qt::white);
    bool cancel = false;
    form->Twain1TwainAcquire(form->Twain1, SelectedSource, page, cancel);
    ASSERT_EQ(messages.Messages().size(), 1u);
    // The two files kept above still hold numbers 1 and 2, so this picture gets 3. Both kinds of
    // transfer share one numbering.
    const QString kept = temp.path() + QStringLiteral("/temp_3.jpg");
    const QString message = messages.Messages().front();
    EXPECT_TRUE(message.startsWith(LangText("m021") + QStringLiteral(" : ")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(missing)) << message.toStdString();
    EXPECT_TRUE(message.contains(reason)) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral("\n") + kept)) << message.toStdString();
    // Reading the file back shows that a whole picture was written, not merely that a name was
    // taken.
    EXPECT_EQ(QImage(kept).size(), QSize(20, 20));
    // Readable and writable by the owner alone, whatever the process's umask would have allowed.
    EXPECT_EQ(ModeOf(kept), 0600u);
    EXPECT_FALSE(QFile::exists(temp.path() + QStringLiteral("/temp.jpg")));
    EXPECT_EQ(form->NextGrid1->rowCount(), 0);
}

TEST_F(LocalRun, TheTransferFilesArePrivate)
{
    using namespace twain;
    for (const std::uint16_t format : {TWFF_JFIF, TWFF_BMP}) {
        SCOPED_TRACE(format);
        Source().SetOfferedTransferMechanisms({TWSX_NATIVE, TWSX_FILE});
        Source().SetOfferedFileFormats({format});
        // An old picture would satisfy the wait before the new transfer has written its file.
        form->Image1->ClearPicture();
        form->ToolButton6Click();
        ASSERT_TRUE(
            testsupport::Eventually([&] { return form->Image1->HasPicture() && RunEnded(); }));
        // Both formats end in temp.jpg: JFIF is transferred there, and a BMP is converted into it.
        // The conversion writes a new file, so its mode has to be checked separately.
        EXPECT_EQ(ModeOf(temp.path() + QStringLiteral("/temp.jpg")), 0600u);
    }
    EXPECT_TRUE(messages.Messages().empty());
}

} // namespace
