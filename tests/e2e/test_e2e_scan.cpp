// The client's main window against the server's main window over loopback,
// with the SANE test device: a preview of the bed, two areas marked on it and
// scanned, saved under unique names, and no working file left behind on
// either side.
//
// One program holds both windows; the server side runs in a second process of
// it. Both windows cannot share one window thread: the client waits for each
// reply on its window thread, and the server answers a poll that finds the
// picture ready only after a trip to its own window thread.
#include "client/scan.h"
#include "platform/registry.h"
#include "server/about.h"
#include "server/netth.h"
#include "server/quillon.h"
#include "tests/client/clientfixture.h"
#include "tests/jpeg/jpegbytes.h"
#include "tests/testsupport.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace {

using testsupport::Eventually;

// Set in the server's process only: its temporary folder.
constexpr char ServerTempVariable[] = "ORVANE_E2E_SERVER_TEMP";
constexpr char ServerTestName[] = "ServerSide.ServesUntilItsInputCloses";

void Store(platform::RootKey root, const char *key, const std::string &name,
           const std::string &value)
{
    platform::TRegistry reg(root);
    ASSERT_TRUE(reg.OpenKey(key, true));
    ASSERT_TRUE(reg.WriteString(name, value));
    reg.CloseKey();
}

QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The server's process: the window with the test device, the service on at
// start on a free port, which it prints; it closes the window when its input
// closes. Skipped in the test run itself.
TEST(ServerSide, ServesUntilItsInputCloses)
{
    const QByteArray temp = qgetenv(ServerTempVariable);
    if (temp.isEmpty())
        GTEST_SKIP() << "runs as the server of EndToEnd";
    const testsupport::ScopedEnv tempEnv("TEMP", temp.toStdString());
    const testsupport::TempConfigHome home;
    const platform::ScopedMessageRecorder messages;
    Store(platform::RootKey::LocalMachine, server::ServerKey, "Scanner", clienttest::TestDevice);
    Store(platform::RootKey::LocalMachine, server::ServerKey, "Description", "Room 2");
    Store(platform::RootKey::LocalMachine, server::ServerKey, "AutoStart", "1");
    {
        TForm1 form(nullptr, net::Ports{0, 0, 0});
        form.SetCloseStopWait(0);
        new TAboutF(&form); // owned by the window
        ASSERT_TRUE(Eventually(
            [] { return server::NetThread != nullptr && server::NetThread->ServersActive(); }));
        std::printf("PORT %d\n", server::NetThread->TcpPort());
        std::fflush(stdout);
        // Serves until the input closes; the window thread answers meanwhile.
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            pollfd input{STDIN_FILENO, POLLIN, 0};
            if (::poll(&input, 1, 5) > 0) {
                char byte = 0;
                if (::read(STDIN_FILENO, &byte, 1) <= 0)
                    break;
            }
        }
        std::printf("%s\n", form.Memo1->toPlainText().toLocal8Bit().constData());
        form.close();
    }
    if (server::NetThread != nullptr)
        server::NetThread->WaitFor();
    for (const QString &m : messages.Messages())
        ADD_FAILURE() << "server message: " << m.toStdString();
}

struct SavedPicture
{
    QSize size;
    int units = -1, xDensity = -1, yDensity = -1;
};

SavedPicture Inspect(const QString &file)
{
    SavedPicture p;
    p.size = QImageReader(file).size();
    QFile in(file);
    const QByteArray jpeg = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    const std::optional<jpegtest::Segment> app0 = jpegtest::FindSegment(jpeg, 0xE0);
    if (app0 && app0->length >= 16 && jpeg.mid(app0->offset + 4, 5) == QByteArray("JFIF\0", 5)) {
        const auto byte = [&](qsizetype i) {
            return static_cast<unsigned char>(jpeg[app0->offset + i]);
        };
        p.units = byte(11);
        p.xDensity = byte(12) * 256 + byte(13);
        p.yDensity = byte(14) * 256 + byte(15);
    }
    return p;
}

class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(clientTemp.isValid());
        ASSERT_TRUE(serverTemp.isValid());
        ASSERT_TRUE(dest.isValid());
        StartServer();
        ASSERT_GT(port, 0) << ServerOutput();

        // The client: that server as its scanner, one destination in its list.
        Store(platform::RootKey::CurrentUser, client::ClientKey, "Scanner", "remote");
        Store(platform::RootKey::CurrentUser, client::ClientKey, "Remote", "127.0.0.1");
        Store(platform::RootKey::CurrentUser, client::RecentFilesKey, "F0", Destination());
        clientForm = std::make_unique<TScanF>(nullptr, port);
        client::CreateOtherWindows(*clientForm);
        // The poll for the picture waits 4 s on its own.
        clientForm->Timer2->setInterval(20);
        clientForm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(clientForm.get()));
    }

    void TearDown() override
    {
        if (clientForm != nullptr)
            clientForm->close();
        clientForm.reset();
        StopServer();
    }

    void StartServer()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ServerTempVariable), serverTemp.path());
        serverProcess.setProcessEnvironment(env);
        serverProcess.setProcessChannelMode(QProcess::MergedChannels);
        serverProcess.start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--gtest_filter=%1").arg(ServerTestName)});
        const QDeadlineTimer deadline(60000);
        while (port == 0 && !deadline.hasExpired() &&
               serverProcess.state() != QProcess::NotRunning) {
            serverProcess.waitForReadyRead(100);
            while (serverProcess.canReadLine()) {
                const QByteArray line = serverProcess.readLine();
                serverOutput += line;
                if (line.startsWith("PORT "))
                    port = line.mid(5).trimmed().toInt();
            }
        }
    }

    // Closes the server's window and waits for its process to end.
    bool StopServer()
    {
        if (serverProcess.state() == QProcess::NotRunning)
            return serverProcess.exitStatus() == QProcess::NormalExit &&
                   serverProcess.exitCode() == 0;
        serverProcess.closeWriteChannel();
        const bool ended = serverProcess.waitForFinished(60000);
        if (!ended)
            serverProcess.kill();
        serverProcess.waitForFinished(5000);
        serverOutput += serverProcess.readAll();
        return ended && serverProcess.exitStatus() == QProcess::NormalExit &&
               serverProcess.exitCode() == 0;
    }

    std::string ServerOutput() const { return "server:\n" + serverOutput.toStdString(); }

    std::string Trace()
    {
        serverOutput += serverProcess.readAll();
        std::string text = ServerOutput();
        for (const QString &m : messages.Messages())
            text += "\nclient message: " + m.toStdString();
        return text;
    }

    std::string Destination() const
    {
        return dest.filePath(QStringLiteral("doc.jpg")).toStdString();
    }

    // The run has ended: the busy bar stopped and no area or poll pending.
    bool RunEnded() const
    {
        const client::pth *busy = clientForm->BusyThread();
        return (busy == nullptr || busy->Terminated()) && !clientForm->Timer3->isActive() &&
               !clientForm->Timer2->isActive();
    }

    void Mark(QPoint from, QPoint to)
    {
        QTest::mousePress(clientForm->Image1, Qt::LeftButton, {}, from);
        QTest::mouseMove(clientForm->Image1, (from + to) / 2);
        QTest::mouseMove(clientForm->Image1, to);
        QTest::mouseRelease(clientForm->Image1, Qt::LeftButton, {}, to);
    }

    testsupport::TempConfigHome home;
    platform::ScopedMessageRecorder messages;
    QTemporaryDir clientTemp;
    QTemporaryDir serverTemp;
    QTemporaryDir dest;
    testsupport::ScopedEnv tempEnv{"TEMP", clientTemp.path().toStdString()};
    QProcess serverProcess;
    QByteArray serverOutput;
    int port = 0;
    std::unique_ptr<TScanF> clientForm;
};

TEST_F(EndToEnd, PreviewThenTwoMarkedAreasAreSavedAtTheirResolution)
{
    TScanF &f = *clientForm;
    ASSERT_TRUE(client::RemoteConnected) << "GETPAR at start reached the server\n" << Trace();
    ASSERT_GT(client::PhysicalWidth, 0);
    ASSERT_GT(client::PhysicalHeight, 0);
    const int dpi = 100;
    const int resolutionIndex = f.ComboBox2->findText(QString::number(dpi));
    ASSERT_GE(resolutionIndex, 0) << f.ComboBox2->itemText(0).toStdString();
    f.ComboBox2->setCurrentIndex(resolutionIndex);

    // A picture of that name is there already: it is kept, the scans get the next names.
    const std::string before = "kept as it is";
    testsupport::WriteFile(Destination(), before);

    // The preview of the whole bed.
    QTest::mouseClick(f.ToolButton6, Qt::LeftButton);
    ASSERT_TRUE(Eventually([&] { return f.Image1->HasPicture() && RunEnded(); })) << Trace();
    ASSERT_TRUE(messages.Messages().empty()) << Trace();
    const QSize preview = f.Image1->Picture().size();
    EXPECT_NEAR(static_cast<double>(preview.width()) / preview.height(),
                static_cast<double>(client::PhysicalWidth / client::PhysicalHeight), 0.02);

    // Two areas marked on it, and the destination chosen from the list.
    const QRect areas[] = {QRect(QPoint(20, 30), QPoint(80, 120)),
                           QRect(QPoint(150, 200), QPoint(250, 240))};
    for (const QRect &area : areas)
        Mark(area.topLeft(), area.bottomRight());
    ASSERT_EQ(client::MarkerCount, 2);
    ASSERT_EQ(f.NextGrid2->rowCount(), 1);
    const QRect row = f.NextGrid2->visualRect(f.NextGrid2->model()->index(0, 0));
    QTest::mouseClick(f.NextGrid2->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_EQ(f.StatusBar1->PanelText(1).toStdString(), Destination());

    QTest::mouseClick(f.ToolButton7, Qt::LeftButton);
    ASSERT_TRUE(Eventually([&] { return RunEnded() && Entries(dest.path()).size() == 3; }))
        << Trace();
    EXPECT_TRUE(messages.Messages().empty()) << Trace();

    // The unique-name rule: the taken name untouched, then _1 and _2 in area order.
    EXPECT_EQ(Entries(dest.path()), (QStringList{"doc.jpg", "doc_1.jpg", "doc_2.jpg"}));
    EXPECT_EQ(testsupport::ReadFile(Destination()), before);
    const long double kx = client::PhysicalWidth / f.Image1->width();
    const long double ky = client::PhysicalHeight / f.Image1->height();
    for (std::size_t i = 0; i < 2; ++i) {
        const QString name = dest.filePath(QStringLiteral("doc_%1.jpg").arg(i + 1));
        SCOPED_TRACE(name.toStdString());
        const SavedPicture p = Inspect(name);
        // The frame goes to the backend in its own units: a pixel either way.
        const QRect &a = areas[i];
        EXPECT_NEAR(p.size.width(), static_cast<double>((a.right() - a.left()) * kx * dpi), 1.0);
        EXPECT_NEAR(p.size.height(), static_cast<double>((a.bottom() - a.top()) * ky * dpi), 1.0);
        EXPECT_EQ(p.units, 1) << "dots per inch";
        EXPECT_EQ(p.xDensity, dpi);
        EXPECT_EQ(p.yDensity, dpi);
    }
    EXPECT_EQ(f.NextGrid1->rowCount(), 2) << "both listed as saved";

    // The client keeps no transfer file after a scan; the server keeps its last
    // picture until its window closes.
    EXPECT_EQ(Entries(clientTemp.path()), QStringList());
    EXPECT_EQ(Entries(serverTemp.path()), QStringList{"sctmp.jpg"});
    clientForm->close();
    clientForm.reset();
    EXPECT_TRUE(StopServer()) << Trace();
    EXPECT_EQ(Entries(clientTemp.path()), QStringList());
    EXPECT_EQ(Entries(serverTemp.path()), QStringList());
}

} // namespace
