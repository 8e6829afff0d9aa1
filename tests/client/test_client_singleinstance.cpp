// Starts of the real program while an instance runs.
#include "platform/singleinstance.h"
#include "tests/client/clientfixture.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace client;

using namespace clienttest;

namespace {

// Each test gets a private runtime folder, a settings folder and the program's
// environment of its own.
class SingleInstance : public ClientFixture
{
protected:
    SingleInstance() : runtimeEnv_("XDG_RUNTIME_DIR", runtime_.path().toStdString()) {}

    static platform::TSingleInstance Make()
    {
        return platform::TSingleInstance(QStringLiteral("MutexOrvane"), QStringLiteral("Orvane"));
    }

    void StartProgram(QProcess &program)
    {
        program.setProgram(QStringLiteral(ORVANE_PROGRAM));
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start();
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    // Exit code of one more start; the first instance may live on this thread
    // and must answer meanwhile.
    int RunSecondStart()
    {
        QProcess second;
        StartProgram(second);
        const bool ended = Eventually([&] { return second.state() == QProcess::NotRunning; });
        if (!ended) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -2;
    }

    QTemporaryDir runtime_;
    testsupport::ScopedEnv runtimeEnv_;
};

TEST_F(SingleInstance, ASecondStartRestoresAndRaisesTheFirstMinimizedOrNot)
{
    platform::TSingleInstance first = Make();
    ASSERT_EQ(first.Acquire(), platform::TSingleInstance::Outcome::First)
        << first.ErrorText().toStdString();
    RestoreMessage = &first;
    TScanF &f = Start();
    QSignalSpy restore(&first, &platform::TSingleInstance::RestoreRequested);

    f.showMinimized();
    ASSERT_TRUE(f.isMinimized());
    EXPECT_EQ(RunSecondStart(), 0);
    ASSERT_TRUE(Eventually([&] { return restore.count() == 1; }));
    EXPECT_FALSE(f.isMinimized());
    EXPECT_TRUE(f.isVisible());

    f.hide();
    EXPECT_EQ(RunSecondStart(), 0);
    ASSERT_TRUE(Eventually([&] { return restore.count() == 2; }));
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(f.isMinimized());

    Destroy();
    RestoreMessage = nullptr;
}

TEST_F(SingleInstance, TwoProgramsOneInstanceTheSecondEndsAtOnce)
{
    QProcess first;
    StartProgram(first);
    // Ready once its restore socket answers.
    const QString socketName = runtime_.filePath(QStringLiteral("Orvane.socket"));
    ASSERT_TRUE(Eventually([&] {
        QLocalSocket probe;
        probe.connectToServer(socketName);
        return probe.waitForConnected(100);
    }));

    EXPECT_EQ(RunSecondStart(), 0);
    EXPECT_EQ(RunSecondStart(), 0);
    EXPECT_EQ(first.state(), QProcess::Running) << "the first one runs on";

    first.kill();
    first.waitForFinished(10000);
    // With the first gone, the next start is the first again and runs on.
    QProcess next;
    StartProgram(next);
    EXPECT_FALSE(next.waitForFinished(1500)) << "a first instance keeps running";
    next.kill();
    next.waitForFinished(10000);
}

} // namespace
