#include "platform/singleinstance.h"
#include "tests/testsupport.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

using platform::TSingleInstance;
using Outcome = platform::TSingleInstance::Outcome;

namespace {

// Each test gets a private runtime folder of its own.
class SingleInstance : public ::testing::Test
{
protected:
    SingleInstance() : env_("XDG_RUNTIME_DIR", runtime_.path().toStdString()) {}

    static TSingleInstance Make()
    {
        return TSingleInstance(QStringLiteral("MutexOrvaneServer"), QStringLiteral("OrvaneServer"));
    }

    // Exit code of the helper started as another program start.
    static int RunHelper(const char *mode)
    {
        QProcess helper;
        helper.start(QStringLiteral(SINGLEINSTANCE_HELPER), {QString::fromLatin1(mode)});
        if (!helper.waitForStarted(10000))
            return -1;
        // The first instance lives on this thread and must answer meanwhile.
        while (!helper.waitForFinished(10))
            QCoreApplication::processEvents();
        return helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -2;
    }

    QTemporaryDir runtime_;
    testsupport::ScopedEnv env_;
};

TEST_F(SingleInstance, TheSecondStartAsksTheFirstToComeForward)
{
    TSingleInstance first = Make();
    ASSERT_EQ(first.Acquire(), Outcome::First) << first.ErrorText().toStdString();
    EXPECT_TRUE(first.Holding());
    EXPECT_EQ(first.LockFileName(), runtime_.filePath(QStringLiteral("MutexOrvaneServer.lock")));
    EXPECT_TRUE(first.SocketName().startsWith(runtime_.path() + QLatin1Char('/')));
    QSignalSpy restore(&first, &TSingleInstance::RestoreRequested);

    TSingleInstance second = Make();
    EXPECT_EQ(second.Acquire(), Outcome::Second);
    EXPECT_FALSE(second.Holding());
    EXPECT_TRUE(restore.wait(5000));
    EXPECT_EQ(restore.count(), 1);

    // Another program in its own process is turned away the same way.
    EXPECT_EQ(RunHelper("start"), 1);
    EXPECT_TRUE(restore.count() == 2 || restore.wait(5000));

    // Once the first has gone the next start is the first again.
    first.Release();
    EXPECT_EQ(RunHelper("start"), 0);
    TSingleInstance third = Make();
    EXPECT_EQ(third.Acquire(), Outcome::First);
}

TEST_F(SingleInstance, ALockLeftByACrashedInstanceDoesNotBlockTheNextStart)
{
    ASSERT_EQ(RunHelper("crash"), 0);
    ASSERT_TRUE(QFile::exists(runtime_.filePath(QStringLiteral("MutexOrvaneServer.lock"))));
    TSingleInstance next = Make();
    EXPECT_EQ(next.Acquire(), Outcome::First) << next.ErrorText().toStdString();

    // And it answers restore messages although the dead one left its socket file.
    QSignalSpy restore(&next, &TSingleInstance::RestoreRequested);
    EXPECT_EQ(Make().Acquire(), Outcome::Second);
    EXPECT_TRUE(restore.wait(5000));
}

TEST_F(SingleInstance, OnlyTheRestoreMessageRestores)
{
    TSingleInstance first = Make();
    ASSERT_EQ(first.Acquire(), Outcome::First);
    QSignalSpy restore(&first, &TSingleInstance::RestoreRequested);

    for (const QByteArray &junk : {QByteArray("Orvane\n"), QByteArray(100000, 'x')}) {
        SCOPED_TRACE(junk.left(10).toStdString());
        QLocalSocket socket;
        socket.connectToServer(first.SocketName());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(junk);
        // The first closes on what is not its message (a line, or too much
        // for one) right after reading it, on this same thread: once the
        // close is seen, its answer to the junk is complete.
        EXPECT_TRUE(testsupport::Eventually(
            [&] { return socket.state() == QLocalSocket::UnconnectedState; }));
        EXPECT_EQ(restore.count(), 0);
    }
    // The real message still comes through, once.
    EXPECT_EQ(Make().Acquire(), Outcome::Second);
    EXPECT_TRUE(restore.wait(5000));
    EXPECT_EQ(restore.count(), 1);
}

TEST(RestoreWindow, BringsAMinimizedOrHiddenWindowBack)
{
    QWidget window;
    window.showMinimized();
    platform::RestoreWindow(window);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());

    window.hide();
    platform::RestoreWindow(window);
    EXPECT_TRUE(window.isVisible());
}

} // namespace
