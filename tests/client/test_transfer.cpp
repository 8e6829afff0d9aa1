// Remote runs against a scripted scan server: the transfer worker's file, the
// hand-over's preview, saving under unique names, the next area and the stop.
#include "client/getimgth.h"
#include "client/queue.h"
#include "tests/client/clientfixture.h"
#include "tests/clientunits/scriptedserver.h"
#include "tests/testsupport.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace client;

namespace {

// Encodes a real picture in memory. The tests compare saved files with these bytes, so a transfer
// that decoded and re-encoded the picture would be noticed.
QByteArray SampleJpeg()
{
    QImage picture(30, 40, QImage::Format_RGB32);
    picture.fill(QColor(20, 120, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    return bytes;
}

// How the server answers STARTTRANS, by the number of the transfer (from 0).
using TransferScript = std::function<void(platform::TIdTCPConnection &, int transfer)>;

// The form talks to the scripted server over loopback. A run is STARTSCAN, GETIMAGE and
// STARTTRANS, answered by Serve(), and tests steer it through startReply and transfer. The scan
// area and mode live in globals that outlast a test, so SetUp() has to set them each time.
class RemoteRun : public clienttest::ClientFixture
{
protected:
    RemoteRun()
        : jpeg(SampleJpeg()),
          server([this](platform::TIdTCPConnection &c, const std::string &request, int) {
              Serve(c, request);
          }),
          tempEnv("TEMP", temp.path().toStdString())
    {
    }

    // Tests that loop over cases call this again to get a fresh form with an empty grid. It does
    // not reset messages, transfers, transfer or the destination folder; those tests do so
    // themselves.
    void SetUp() override
    {
        Create(server.Port());
        form->IdTCPClient1.SetHost("127.0.0.1");
        // The poll waits 4 s on its own; the order of requests is what counts here.
        form->Timer2->setInterval(1);
        form->ComboBox2->clear();
        form->ComboBox2->addItem(QStringLiteral("75"));
        form->ComboBox2->addItem(QStringLiteral("300"));
        // Selects 300, so a scan asks for 300 while a preview is seen to ask for 75 regardless of
        // the selection.
        form->ComboBox2->setCurrentIndex(1);
        // Markers are given in pixels of this size and sent in physical units: x 30 of 300 on a
        // width of 8.5 becomes 0.85, and y 40 of 400 on a height of 11.69 becomes 1.169.
        form->Image1->resize(300, 400);
        form->StatusBar1->SetPanelText(1, dest.path() + QStringLiteral("/doc.jpg"));
        PhysicalWidth = 8.5L;
        PhysicalHeight = 11.69L;
        LocalMode = false;
        RemoteConnected = true;
        MarkerCount = 0;
    }

    void Serve(platform::TIdTCPConnection &c, const std::string &request)
    {
        const auto reply = [&c](const std::string &line) {
            c.WriteLn(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
        };
        // Matched by its beginning because resolution, area and colour mode follow. A request that
        // fits no branch gets no answer.
        if (request.rfind("STARTSCAN;", 0) == 0) {
            // The number after OK; must come back in GETIMAGE, so a startReply with another number
            // than 7 would leave the poll unanswered.
            reply(startReply);
        } else if (request == "GETIMAGE;7") {
            reply("TRANS");
        } else if (request == "STARTTRANS") {
            // Counted before any byte is sent, so transfers tells how many have begun, not how
            // many have arrived. Waits on it therefore also ask for RunEnded().
            const int n = transfers++;
            if (transfer)
                transfer(c, n);
            else
                c.Write(QByteArrayView(jpeg));
        }
    }

    void AddMarker(int left, int top, int right, int bottom)
    {
        Markers[static_cast<std::size_t>(MarkerCount++)].setCoords(left, top, right, bottom);
    }
    // A missing indicator thread counts as stopped, since there may be none before a run or after
    // it.
    bool IndicatorStopped() const
    {
        return form->BusyThread() == nullptr || form->BusyThread()->Terminated();
    }
    // Can also hold before a run has got going, so each wait pairs it with a sign of progress such
    // as a row, a message or a request.
    bool RunEnded() const
    {
        return IndicatorStopped() && !form->Timer3->isActive() && !form->Timer2->isActive();
    }
    std::vector<std::string> Requests() const { return server.Requests(); }
    QString TempFile() const { return temp.path() + QStringLiteral("/tempc.jpg"); }
    QStringList DestFiles() const { return QDir(dest.path()).entryList(QDir::Files, QDir::Name); }
    QString Row(int row) const { return form->NextGrid1->item(row, 0)->text(); }

    // This and the next three members come before server because Serve() uses them: they are ready
    // before the first request and outlive the server.
    const QByteArray jpeg;
    std::string startReply = "OK;7";
    TransferScript transfer;
    std::atomic<int> transfers{0};
    clienttest::ScriptedServer server;
    QTemporaryDir temp;
    QTemporaryDir dest;
    // Declared after temp, whose path it puts into TEMP; members are initialised in order of
    // declaration, whatever the initialiser list says.
    testsupport::ScopedEnv tempEnv;
};

TEST_F(RemoteRun, PreviewReplacesThePictureInColourAndStops)
{
    // Old content under the same name must be replaced, not appended to; the byte comparison below
    // would catch any remainder.
    testsupport::WriteFile(TempFile().toStdString(), "left from before");
    form->ToolButton11Click(); // grey down: a preview is still colour
    form->ToolButton6Click();
    ASSERT_TRUE(testsupport::Eventually([&] { return form->Image1->HasPicture() && RunEnded(); }));
    // Without markers the whole 8.5 by 11.69 area is requested. The last field is sz for colour
    // and ff for grey, as the grey scan in the next test shows.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"STARTSCAN;75;0|0|8.5|11.69;sz", "GETIMAGE;7",
                                                    "STARTTRANS"}));
    EXPECT_TRUE(form->Image1->IsJpeg());
    EXPECT_EQ(form->Image1->Picture().size(), QSize(30, 40));
    EXPECT_EQ(QByteArray::fromStdString(testsupport::ReadFile(TempFile().toStdString())), jpeg)
        << "the preview's file stays, with this transfer's bytes only";
    EXPECT_EQ(form->NextGrid1->rowCount(), 0);
    EXPECT_TRUE(messages.Messages().empty());
}

TEST_F(RemoteRun, ScanOfTwoAreasSavesEachUnderAUniqueName)
{
    AddMarker(30, 40, 150, 200);
    AddMarker(0, 300, 300, 400);
    form->ToolButton11Click(); // grey
    form->Button5Click();
    ASSERT_TRUE(
        testsupport::Eventually([&] { return form->NextGrid1->rowCount() == 2 && RunEnded(); }));
    // The second marker, 0,300 to 300,400, covers the full width and the lowest quarter: 300 of
    // 400 on 11.69 is 8.7675.
    EXPECT_EQ(Requests(), (std::vector<std::string>{
                              "STARTSCAN;300;0.85|1.169|4.25|5.845;ff", "GETIMAGE;7", "STARTTRANS",
                              "STARTSCAN;300;0|8.7675|8.5|11.69;ff", "GETIMAGE;7", "STARTTRANS"}))
        << "the second area starts only after the first one's hand-over";
    // Both areas aim at doc.jpg. The second finds the name taken and gets _1 instead of
    // overwriting the first.
    EXPECT_EQ(DestFiles(), (QStringList{"doc.jpg", "doc_1.jpg"}));
    for (const char *name : {"/doc.jpg", "/doc_1.jpg"})
        EXPECT_EQ(
            QByteArray::fromStdString(testsupport::ReadFile(dest.path().toStdString() + name)),
            jpeg);
    EXPECT_EQ(Row(0), dest.path() + QStringLiteral("/doc.jpg"));
    EXPECT_EQ(Row(1), dest.path() + QStringLiteral("/doc_1.jpg"));
    EXPECT_FALSE(QFile::exists(TempFile())) << "moved, not copied";
    EXPECT_TRUE(ScanQueue.empty());
    EXPECT_FALSE(form->Image1->HasPicture()) << "a scan is no preview";
}

TEST_F(RemoteRun, EmptyOrBrokenTransfersAreReportedAndTheQueueGoesOn)
{
    const struct
    {
        const char *name;
        TransferScript script;
    } cases[] = {
        {"nothing sent", [](platform::TIdTCPConnection &, int) {}},
        {"cut short", [this](platform::TIdTCPConnection &c,
                             int) { c.Write(QByteArrayView(jpeg.left(jpeg.size() / 2))); }},
        {"no JPEG", [](platform::TIdTCPConnection &c, int) { c.Write("hello, world"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        messages.Clear();
        // The script picks the failing transfer by number, so the count has to start at 0 in each
        // case.
        transfers = 0;
        // The first area's transfer fails, the second one's arrives whole.
        transfer = [&c, this](platform::TIdTCPConnection &connection, int n) {
            if (n == 0)
                c.script(connection, n);
            else
                connection.Write(QByteArrayView(jpeg));
        };
        // A doc.jpg left by the previous case would push this one's picture to doc_1.jpg.
        QDir(dest.path()).removeRecursively();
        QDir().mkpath(dest.path());
        AddMarker(30, 40, 150, 200);
        AddMarker(0, 300, 300, 400);
        form->Button5Click();
        ASSERT_TRUE(testsupport::Eventually(
            [&] { return form->NextGrid1->rowCount() == 1 && RunEnded(); }));
        EXPECT_EQ(messages.Messages(), std::vector<QString>{LangText("m021")});
        // The failed first area uses up no name, so the second one is saved under the plain
        // doc.jpg.
        EXPECT_EQ(DestFiles(), QStringList{"doc.jpg"}) << "only the whole picture is saved";
        EXPECT_EQ(QByteArray::fromStdString(
                      testsupport::ReadFile(dest.path().toStdString() + "/doc.jpg")),
                  jpeg);
        // One transfer per area: the failed one is not tried again.
        EXPECT_EQ(transfers.load(), 2);
    }
}

TEST_F(RemoteRun, EmptyPreviewLeavesThePictureAndStops)
{
    transfer = [](platform::TIdTCPConnection &, int) {};
    form->ToolButton6Click();
    ASSERT_TRUE(testsupport::Eventually([&] { return transfers == 1 && RunEnded(); }));
    // Waited for separately, because the message may appear after the run has already ended.
    ASSERT_TRUE(testsupport::Eventually([&] { return !messages.Messages().empty(); }));
    EXPECT_EQ(messages.Messages(), std::vector<QString>{LangText("m021")});
    EXPECT_FALSE(form->Image1->HasPicture());
    EXPECT_FALSE(QFile::exists(TempFile())) << "no empty file passes for a picture";
}

TEST_F(RemoteRun, BusyServerLeavesTheOtherAreasQueued)
{
    startReply = "BUSY";
    AddMarker(30, 40, 150, 200);
    AddMarker(0, 300, 300, 400);
    AddMarker(0, 0, 150, 200);
    form->Button5Click();
    // A single request means that BUSY ends the run before any GETIMAGE.
    ASSERT_TRUE(testsupport::Eventually([&] { return Requests().size() == 1 && RunEnded(); }));
    EXPECT_EQ(messages.Messages(), std::vector<QString>{LangText("m020")});
    // The refused area had already left the queue when the answer came, so only the second and
    // third markers remain, each entry closed by a semicolon.
    EXPECT_EQ(ScanQueue, "0|8.7675|8.5|11.69;0|0|4.25|5.845;");

    // Scan again rebuilds the queue from the first marker.
    startReply = "OK;7";
    messages.Clear();
    form->Button5Click();
    ASSERT_TRUE(
        testsupport::Eventually([&] { return form->NextGrid1->rowCount() == 3 && RunEnded(); }));
    // The first run sent one request, so index 1 opens the second run. It names the first marker
    // again, and three rows instead of five show that the old entries were dropped.
    EXPECT_EQ(Requests()[1], "STARTSCAN;300;0.85|1.169|4.25|5.845;sz");
    EXPECT_EQ(DestFiles(), (QStringList{"doc.jpg", "doc_1.jpg", "doc_2.jpg"}));
}

TEST_F(RemoteRun, ScanLandsInADestinationOnAnotherFileSystem)
{
    // The temporary file lives in memory, the destination in the build tree.
    const QDir shm(QStringLiteral("/dev/shm"));
    if (!shm.exists())
        GTEST_SKIP() << "no /dev/shm";
    QTemporaryDir memoryTemp(QStringLiteral("/dev/shm/orvane-transfer-XXXXXX"));
    QTemporaryDir here(QDir::currentPath() + QStringLiteral("/dest-XXXXXX"));
    struct stat a
    {
    };
    struct stat b
    {
    };
    // On one file system a plain rename would succeed and this case would test nothing, so equal
    // device numbers skip it. A rename across file systems fails, and the picture has to be
    // copied.
    if (!memoryTemp.isValid() || !here.isValid() ||
        ::stat(memoryTemp.path().toLocal8Bit().constData(), &a) != 0 ||
        ::stat(here.path().toLocal8Bit().constData(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";
    const testsupport::ScopedEnv memoryEnv("TEMP", memoryTemp.path().toStdString());
    form->StatusBar1->SetPanelText(1, here.path() + QStringLiteral("/doc.jpg"));
    form->Button5Click();
    ASSERT_TRUE(
        testsupport::Eventually([&] { return form->NextGrid1->rowCount() == 1 && RunEnded(); }));
    EXPECT_EQ(
        QByteArray::fromStdString(testsupport::ReadFile(here.path().toStdString() + "/doc.jpg")),
        jpeg);
    // A copy leaves its source behind, so the temporary file must be removed as a step of its own.
    EXPECT_FALSE(QFile::exists(memoryTemp.path() + QStringLiteral("/tempc.jpg")));
    EXPECT_TRUE(messages.Messages().empty());
}

// Keeps the permission bits and drops the file type. A file that cannot be examined gives 0, which
// fails the comparisons with 0600 and 0640.
mode_t ModeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

using testsupport::ScopedUmask;

using testsupport::FileSizeLimit;

TEST_F(RemoteRun, TheTransferFileIsPrivateTheSavedPictureIsNot)
{
    const ScopedUmask mask(027);
    // A preview comes first because its temporary file stays in place, where its mode can be read;
    // a scan would move it away.
    form->ToolButton6Click();
    ASSERT_TRUE(testsupport::Eventually([&] { return form->Image1->HasPicture() && RunEnded(); }));
    EXPECT_EQ(ModeOf(TempFile()), 0600u) << "the temporary folder may be shared";

    form->Button5Click();
    ASSERT_TRUE(
        testsupport::Eventually([&] { return form->NextGrid1->rowCount() == 1 && RunEnded(); }));
    // 0666 without the bits of umask 027 is 0640. Moving the 0600 temporary file alone would leave
    // the picture unreadable for the group.
    EXPECT_EQ(ModeOf(dest.path() + QStringLiteral("/doc.jpg")), 0640u)
        << "as any file the user's umask lets the program create";
    EXPECT_TRUE(messages.Messages().empty());
}

TEST_F(RemoteRun, AFailedMoveKeepsEachPictureAndSaysWhyAndWhere)
{
    const QString folder = dest.path() + QStringLiteral("/scans");
    const struct
    {
        const char *name;
        std::function<void()> spoil; // runs after the scan was started
        int error;
    } cases[] = {
        {"folder removed", [&] { QDir(folder).removeRecursively(); }, ENOENT},
        {"folder read only", [&] { ::chmod(folder.toLocal8Bit().constData(), 0500); }, EACCES},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        messages.Clear();
        transfers = 0;
        // Clears the tempc_1.jpg and tempc_2.jpg kept by the previous case, so that the numbering
        // starts at 1 again.
        QDir(temp.path()).removeRecursively();
        QDir().mkpath(temp.path());
        QDir().mkpath(folder);
        ::chmod(folder.toLocal8Bit().constData(), 0700);
        form->StatusBar1->SetPanelText(1, folder + QStringLiteral("/doc.jpg"));
        c.spoil();
        // A user such as root may write despite mode 0500; the move would then succeed and there
        // would be no error to report.
        if (c.error == EACCES && ::access(folder.toLocal8Bit().constData(), W_OK) == 0)
            continue; // permissions do not bind this user
        transfer = [this](platform::TIdTCPConnection &connection, int) {
            connection.Write(QByteArrayView(jpeg));
        };
        MarkerCount = 0;
        AddMarker(30, 40, 150, 200);
        AddMarker(0, 300, 300, 400);
        // The destination check passed when the scan began; the folder changes after.
        ScanQueue.clear();
        // The run is started through the queue and Timer3 instead of Button5Click(), so the
        // spoiled folder is first met when the picture is moved.
        IsPreview = false;
        BuildScanQueue();
        form->Timer3->start();
        ASSERT_TRUE(testsupport::Eventually(
            [&] { return transfers == 2 && messages.Messages().size() == 2 && RunEnded(); }));
        const QString reason = QString::fromLocal8Bit(std::strerror(c.error));
        for (int n = 1; n <= 2; ++n) {
            // A picture that cannot be moved is renamed from tempc.jpg to a numbered name.
            // Otherwise the second area's transfer, which writes tempc.jpg again, would destroy
            // the first picture.
            const QString kept = temp.path() + QStringLiteral("/tempc_%1.jpg").arg(n);
            // The message gives the system's reason, then where the picture is kept and where it
            // should have gone. The target is doc.jpg both times, as nothing was saved that could
            // take the name.
            EXPECT_EQ(messages.Messages()[static_cast<std::size_t>(n - 1)],
                      LangText("m021") + QStringLiteral(" : ") + reason + QStringLiteral("\n") +
                          kept + QStringLiteral(" -> ") + folder + QStringLiteral("/doc.jpg"));
            EXPECT_EQ(QByteArray::fromStdString(testsupport::ReadFile(kept.toStdString())), jpeg)
                << "the next transfer did not replace it";
            EXPECT_EQ(ModeOf(kept), 0600u);
        }
        EXPECT_FALSE(QFile::exists(TempFile()));
        EXPECT_EQ(form->NextGrid1->rowCount(), 0) << "nothing listed that is not there";
        ::chmod(folder.toLocal8Bit().constData(), 0700);
    }
}

TEST_F(RemoteRun, AFullDiskDuringTheTransferNamesItsReason)
{
    // The picture has to exceed the limit set below, or the write would succeed.
    ASSERT_GT(jpeg.size(), 200);
    {
        // A file size limit stands in for the full disk, so the reason expected is EFBIG and not
        // ENOSPC. It applies only inside this block, while the transfer runs.
        const FileSizeLimit fullDisk(200);
        form->Button5Click();
        ASSERT_TRUE(testsupport::Eventually([&] { return transfers == 1 && RunEnded(); }));
        ASSERT_TRUE(testsupport::Eventually([&] { return !messages.Messages().empty(); }));
    }
    EXPECT_EQ(messages.Messages(),
              std::vector<QString>{LangText("m021") + QStringLiteral(" : Cannot write ") +
                                   TempFile() + QStringLiteral(": ") +
                                   QString::fromLocal8Bit(std::strerror(EFBIG))});
    EXPECT_FALSE(QFile::exists(TempFile())) << "no cut picture stays";
    EXPECT_EQ(form->NextGrid1->rowCount(), 0);
}

TEST(TransferOutcome, OnlyAWholeJpegWithoutAnErrorIsAPicture)
{
    const QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/t.jpg";
    const QByteArray jpeg = SampleJpeg();
    testsupport::WriteFile(file, jpeg.toStdString());
    const auto bytes = static_cast<std::uint64_t>(jpeg.size());
    EXPECT_TRUE(client::transfer::IsCompletePicture({file, bytes, ""}));
    // The file is whole and the count is right, so the error text alone must be enough to reject
    // it.
    EXPECT_FALSE(client::transfer::IsCompletePicture({file, bytes, "Connection reset"}));
    EXPECT_FALSE(client::transfer::IsCompletePicture({dir.path().toStdString() + "/none", 9, ""}));
    testsupport::WriteFile(file, jpeg.left(jpeg.size() - 1).toStdString());
    // The count matches the shortened file, so only the content can reveal the loss: a JPEG ends
    // with a two-byte end marker, and one of those bytes is gone.
    EXPECT_FALSE(client::transfer::IsCompletePicture({file, bytes - 1, ""}));
    testsupport::WriteFile(file, "");
    EXPECT_FALSE(client::transfer::IsCompletePicture({file, 0, ""}));
}

} // namespace
