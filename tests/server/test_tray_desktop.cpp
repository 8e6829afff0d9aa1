// The notification-area icon on a real X display with a window manager and a
// tray (tray_desktop.sh starts Xvfb and icewm): the window must stay within
// reach through every minimize and every click on the icon. Skips elsewhere.
#include "platform/trayicon.h"
#include "tests/server/formfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

using namespace server;

namespace {

int Cycles()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("ORVANE_TRAY_CYCLES", &ok);
    return ok && n > 0 ? n : 5;
}

void Spin(int ms)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(5);
}

using testsupport::Eventually;

QIcon TestIcon()
{
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkBlue);
    return QIcon(pixmap);
}

// What the user can see of a window and its icon.
struct Seen
{
    bool window = false; // mapped and on the screen, not minimized
    bool hidden = false; // not mapped at all
    bool icon = false;
};

class DesktopTray : public FormFixture
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display with a window manager and a tray: "
                            "run through tray_desktop.sh";
        if (!Eventually([] { return QSystemTrayIcon::isSystemTrayAvailable(); },
                        std::chrono::seconds(10)))
            GTEST_SKIP() << "this display has no notification area";
    }

    static Seen Look(QWidget &window, platform::TCHTrayIcon &tray)
    {
        const auto *icon = tray.findChild<QSystemTrayIcon *>();
        const QWindow *handle = window.windowHandle();
        Seen seen;
        seen.window =
            window.isVisible() && !window.isMinimized() && handle != nullptr && handle->isExposed();
        seen.hidden = !window.isVisible();
        seen.icon = icon != nullptr && icon->isVisible();
        return seen;
    }

    // Watches for the time the rule needs to settle and more: a hidden window
    // must have its icon at every moment, and the end state must last.
    static void Holds(QWidget &window, platform::TCHTrayIcon &tray, bool wantWindow,
                      const std::string &label)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < platform::TCHTrayIcon::SettleMs + 500) {
            const Seen seen = Look(window, tray);
            ASSERT_FALSE(seen.hidden && !seen.icon)
                << label << ": the window is hidden and its icon gone, after " << clock.elapsed()
                << " ms";
            Spin(10);
        }
        const Seen seen = Look(window, tray);
        EXPECT_EQ(seen.window, wantWindow) << label;
        EXPECT_EQ(seen.icon, !wantWindow) << label;
        EXPECT_EQ(seen.hidden, !wantWindow) << label;
    }

    // A press of the left button on the icon, delivered as the tray delivers it.
    static void ClickIcon()
    {
        QWidget *icon = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("QSystemTrayIconSys") && w->isVisible())
                icon = w;
        ASSERT_NE(icon, nullptr) << "no icon in the tray";
        QTest::mouseClick(icon, Qt::LeftButton, {}, QPoint(5, 5));
    }

    static void MinimizeAndClickBack(QWidget &window, platform::TCHTrayIcon &tray)
    {
        for (int cycle = 1; cycle <= Cycles(); ++cycle) {
            const std::string label = "cycle " + std::to_string(cycle);
            ASSERT_NO_FATAL_FAILURE(ClickIcon()) << label;
            EXPECT_TRUE(Eventually([&] { return Look(window, tray).window; }))
                << label << ": the click did not bring the window back";
            ASSERT_NO_FATAL_FAILURE(Holds(window, tray, true, label + ", restored"));
            // Minimized by the window manager, as its title bar button does.
            window.windowHandle()->showMinimized();
            EXPECT_TRUE(Eventually([&] { return Look(window, tray).icon; }))
                << label << ": minimizing gave no icon";
            ASSERT_NO_FATAL_FAILURE(Holds(window, tray, false, label + ", minimized"));
        }
    }
};

TEST_F(DesktopTray, AMinimizedStartGoesToTheIconAndEveryClickBringsTheWindowBack)
{
    QWidget window;
    window.resize(427, 279);
    platform::TCHTrayIcon tray(window, TestIcon());
    ASSERT_TRUE(tray.Available());
    // As start-up leaves a started service: minimized, never shown.
    window.setWindowState(Qt::WindowMinimized);
    tray.ShowWindow();
    ASSERT_NO_FATAL_FAILURE(Holds(window, tray, false, "start"));
    MinimizeAndClickBack(window, tray);
}

TEST_F(DesktopTray, AStartWithoutTheServiceShowsTheWindowAndNeverTheIcon)
{
    for (int start = 1; start <= Cycles(); ++start) {
        const std::string label = "start " + std::to_string(start);
        QWidget window;
        window.resize(427, 279);
        platform::TCHTrayIcon tray(window, TestIcon());
        // Start-up's minimized, then normal, then the first show.
        window.setWindowState(Qt::WindowMinimized);
        window.setWindowState(Qt::WindowNoState);
        tray.ShowWindow();
        bool iconSeen = false;
        EXPECT_TRUE(Eventually([&] {
            const Seen seen = Look(window, tray);
            iconSeen = iconSeen || seen.icon;
            return seen.window;
        })) << label;
        ASSERT_NO_FATAL_FAILURE(Holds(window, tray, true, label));
        EXPECT_FALSE(iconSeen) << label;
    }
}

TEST_F(DesktopTray, TheServerStartedByAutoStartComesBackFromTheIcon)
{
    Store("Scanner", TestDevice);
    Store("Description", "Scanner room 2");
    Store("AutoStart", "1");
    TForm1 &f = Create();
    f.ShowAtStart();
    ASSERT_TRUE(ServerRunning);
    ASSERT_NO_FATAL_FAILURE(Holds(f, *f.CHTrayIcon1, false, "start"));
    EXPECT_TRUE(f.CHTrayIcon1->InTray());
    MinimizeAndClickBack(f, *f.CHTrayIcon1);
}

} // namespace
