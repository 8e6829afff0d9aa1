/*
 * Runs one job against the failing scanner and checks that it ends in error, with a log line and
 * no picture left in the test's own TEMP folder.
 */
#include "tests/server/formfixture.h"

#include <QTemporaryDir>
#include <QTimer>

using namespace server;

// Runs with a test scanner whose every read fails (its configuration says so).
namespace {

using ScanError = FormFixture;

TEST_F(ScanError, AReadErrorIsLoggedAndFailsTheJob)
{
    QTemporaryDir temp;
    testsupport::ScopedEnv tempVar("TEMP", temp.path().toStdString());
    Store("Scanner", TestDevice);
    Store("Description", "Room 2");
    TForm1 &f = Create();
    ASSERT_GE(SelectedSource, 0);
    ASSERT_TRUE(
        Job.TryStart("100", "0|0|1|1", "SZ", QDateTime::currentDateTime(), "127.0.0.1", '.').id);
    f.Timer1->start(0);
    // Waits for either outcome, so a job that wrongly succeeds fails the checks below at once and
    // not by a time-out.
    ASSERT_TRUE(
        testsupport::Eventually([] { return Job.Snapshot().error || Job.Snapshot().ready; }));
    EXPECT_TRUE(Job.Snapshot().error);
    EXPECT_FALSE(Job.Snapshot().ready);
    EXPECT_TRUE(LogLines().last().endsWith(QStringLiteral(" Scanner error !!")));
    EXPECT_FALSE(QFile::exists(temp.filePath(QStringLiteral("sctmp.jpg"))));
}

} // namespace
