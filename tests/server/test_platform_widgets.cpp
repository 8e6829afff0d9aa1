/*
 * Exercises three widgets of the platform layer on their own, with no server window around them.
 * ShowMessage passes each text to the handler installed at that moment, and recorders and handlers
 * stack on one another, so a test that replaces the handler has to put the previous one back. The
 * link label gets a substitute opener, and the tray icon is tried only where the desktop has no
 * notification area.
 */
#include "linklabel.h"
#include "messagebox.h"
#include "trayicon.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(MessageBox, ShowsAModalBoxWithTheTextAndReturnsWhenClosed)
{
    QString shown;
    bool wasModal = false;
    // ShowMessage does not return until the box is closed, so the closing has to be queued
    // beforehand. The zero timer then fires inside the box's own event loop.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        wasModal = box->isModal();
        box->accept();
    });
    platform::ShowMessage(QStringLiteral("No TWAIN source!"));
    EXPECT_EQ(shown, QStringLiteral("No TWAIN source!"));
    EXPECT_TRUE(wasModal);
}

TEST(MessageBox, RecordersNestAndPutThePreviousHandlerBack)
{
    platform::ScopedMessageRecorder outer;
    {
        platform::ScopedMessageRecorder inner;
        platform::ShowMessage(QStringLiteral("one"));
        EXPECT_EQ(inner.Messages(), std::vector<QString>{QStringLiteral("one")});
    }
    platform::ShowMessage(QStringLiteral("two"));
    EXPECT_EQ(outer.Messages(), std::vector<QString>{QStringLiteral("two")});

    QWidget window;
    QWidget other;
    // Starts at a widget that is never passed on, so the check below holds only if the handler ran
    // and was given window.
    QWidget *parentSeen = &other;
    platform::MessageHandler previous =
        platform::SetMessageHandler([&](const QString &, QWidget *parent) { parentSeen = parent; });
    platform::ShowMessage(QStringLiteral("three"), &window);
    EXPECT_EQ(parentSeen, &window);
    // SetMessageHandler returned the handler it replaced, here that of outer. That "four" arrives
    // in outer shows that it is back in place.
    platform::SetMessageHandler(std::move(previous));
    platform::ShowMessage(QStringLiteral("four"));
    EXPECT_EQ(outer.Messages().back(), QStringLiteral("four"));
}

class LinkLabel : public ::testing::Test
{
protected:
    LinkLabel()
    {
        // Records the address in place of opening it, so a click in these tests starts no browser.
        label.SetOpener([this](const QUrl &url) {
            opened.push_back(url);
            return true;
        });
        label.SetLink(QUrl(QStringLiteral("https://orvane.example.org")));
        label.show();
    }
    platform::TCHAdvancedLabel label;
    std::vector<QUrl> opened;
};

TEST_F(LinkLabel, LooksLikeALinkSizedToItsText)
{
    EXPECT_EQ(label.text(), QStringLiteral("https://orvane.example.org"));
    EXPECT_TRUE(label.font().underline());
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_GE(label.width(), label.fontMetrics().horizontalAdvance(label.text()));
    // Allows 10 pixels of margin: a text 200 pixels wide needs a label of 200 to 210.
    EXPECT_LE(label.width(), label.fontMetrics().horizontalAdvance(label.text()) + 10);
}

TEST_F(LinkLabel, LeftClickOpensTheAddressOtherButtonsDoNot)
{
    QTest::mouseClick(&label, Qt::RightButton);
    QTest::mouseClick(&label, Qt::MiddleButton);
    EXPECT_TRUE(opened.empty());
    QTest::mouseClick(&label, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://orvane.example.org")));
}

TEST_F(LinkLabel, AnEmptyAddressOpensNothing)
{
    label.SetLink(QUrl());
    EXPECT_FALSE(label.Open());
    EXPECT_TRUE(opened.empty());
}

TEST(TrayIcon, WithoutANotificationAreaTheWindowMinimizesAsUsual)
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "this desktop has a notification area";
    QWidget window;
    platform::TCHTrayIcon tray(window, QIcon());
    EXPECT_FALSE(tray.Available());
    window.show();
    window.showMinimized();
    // Lets the pending window state events arrive, since hiding the window would be a reaction to
    // them.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible()) << "nothing may hide a window the user cannot bring back";
    EXPECT_TRUE(window.isMinimized());
    EXPECT_FALSE(tray.InTray());

    tray.SetHint(QStringLiteral("Orvane Server - Stopped"));
    EXPECT_EQ(tray.Hint(), QStringLiteral("Orvane Server - Stopped"));
    // Restore also has to work on a window that was minimized but never went to the tray.
    tray.Restore();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}

} // namespace
