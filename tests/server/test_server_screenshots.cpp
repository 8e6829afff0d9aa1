/*
 * Saves pictures of the main window and the about box as PNG files and checks their sizes, but
 * only where the environment names a folder for them.
 */
#include "tests/server/formfixture.h"

#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <cstdlib>

namespace {

// An unset and an empty variable both give an empty string, which skips the test.
QString ShotFolder()
{
    const char *folder = std::getenv("ORVANE_SCREENSHOT_DIR");
    return folder != nullptr && *folder != '\0' ? QString::fromLocal8Bit(folder) : QString();
}

using ServerScreenshots = FormFixture;

TEST_F(ServerScreenshots, MainWindowAndAboutBox)
{
    const QString folder = ShotFolder();
    if (folder.isEmpty())
        GTEST_SKIP() << "ORVANE_SCREENSHOT_DIR is not set";
    ASSERT_TRUE(QDir().mkpath(folder));

    Store("Scanner", TestDevice);
    Store("Description", "Scanner room 2");
    TForm1 &f = Create();
    f.AddLog("Server started");
    f.AddLog("Search from :192.168.1.20");
    f.show();
    const QPixmap main = f.grab();
    // Device-independent size keeps the check valid on scaled displays: at a factor of 2 the
    // picture has 854 by 558 pixels.
    EXPECT_EQ(main.deviceIndependentSize().toSize(), QSize(427, 279));
    EXPECT_TRUE(main.save(folder + QStringLiteral("/server-main.png")));

    about->show();
    const QPixmap box = about->grab();
    EXPECT_EQ(box.deviceIndependentSize().toSize(), QSize(297, 101));
    EXPECT_TRUE(box.save(folder + QStringLiteral("/server-about.png")));
}

} // namespace
