/*
 * Checks under Qt how windows are placed, how Escape and messages are handled, how a link label
 * opens its address and how a window goes to the tray and back. The placement tests compare real
 * frame geometry with CentredFrameOrigin, whose arithmetic is first checked on plain numbers. The
 * link tests and the second message test put in handlers of their own, so no browser or box opens.
 * The tray rule runs without a desktop, on scripts of reported window states, and the last test
 * uses the tray class itself on a desktop without a notification area.
 */
#include "platform/formrules.h"
#include "platform/linklabel.h"
#include "platform/messagebox.h"
#include "platform/trayicon.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <string>

namespace {

// The origin is the area's corner plus half the difference in size, each axis on its own. In the
// first case x is 306 + (437 - 307) / 2 = 371 and y is 205 + (308 - 130) / 2 = 294.
TEST(FormRules, AFrameIsCentredInWholePixelsRoundedTowardZero)
{
    struct Case
    {
        QRect area;
        QSize frame;
        QPoint origin;
    };
    // With a frame of 151 in an area of 100 the difference is -51, and half of it is taken as -25;
    // rounding down would give -26. Areas with a negative corner only shift the result.
    for (const Case c : {
             // The server's About box on its main window, both framed.
             Case{{306, 205, 437, 308}, {307, 130}, {371, 294}},
             // Odd differences lose their half pixel.
             Case{{10, 10, 101, 101}, {50, 50}, {35, 35}},
             Case{{0, 0, 1280, 1024}, {511, 261}, {384, 381}},
             // Larger than the area: the halves go toward zero, not down.
             Case{{0, 0, 100, 100}, {151, 51}, {-25, 24}},
             Case{{-50, -40, 100, 80}, {100, 80}, {-50, -40}},
         }) {
        EXPECT_EQ(platform::CentredFrameOrigin(c.area, c.frame), c.origin)
            << c.area.x() << "," << c.area.y() << " " << c.frame.width() << "x" << c.frame.height();
    }
}

// Gives each test a shown main window and a hidden dialog that belongs to it. With a window frame
// that adds 10 by 29 pixels, these client sizes become the 437 x 308 and 307 x 130 of the first
// case above.
class FramedDialog : public ::testing::Test
{
protected:
    FramedDialog()
    {
        main.setFixedSize(427, 279);
        main.move(306, 205);
        main.show();
        dialog.setFixedSize(297, 101);
        // The dialog owns the edit as its Qt parent and deletes it.
        edit = new QLineEdit(&dialog);
    }
    bool CentredOnMain() const
    {
        // Both rectangles include whatever frame the window manager draws, so the check holds for
        // any decoration, and for none.
        const QRect area = main.frameGeometry(), frame = dialog.frameGeometry();
        return frame.topLeft() == platform::CentredFrameOrigin(area, frame.size());
    }

    // Must stay declared before the dialog. Members are destroyed in reverse order, so the dialog
    // leaves its parent first; the other way round the parent would delete a child that was never
    // allocated with new.
    QWidget main;
    QDialog dialog{&main};
    QLineEdit *edit = nullptr;
};

TEST_F(FramedDialog, EveryShowingCentresTheFrameOnTheMainWindow)
{
    // Called once, before the first show; the rule then has to act on each later change from
    // hidden to shown.
    platform::PlaceOnShow(dialog, platform::FormPosition::MainFormCenter, &main);
    dialog.show();
    EXPECT_TRUE(CentredOnMain());
    dialog.hide();
    // Both windows move while the dialog is hidden, so neither the old place nor the old main
    // window position can give the right answer.
    main.move(40, 50);
    dialog.move(600, 500);
    dialog.show();
    EXPECT_TRUE(CentredOnMain()) << "placed again, wherever it was left";
    // A move while shown stays.
    dialog.move(600, 500);
    // Showing a window that is already visible is no new showing, so the place the user chose must
    // survive it.
    dialog.show();
    EXPECT_EQ(dialog.pos(), QPoint(600, 500));
}

// Two ways lead to the same place: asking for the screen although a main window is given, and
// asking for the main window when the pointer is null.
TEST_F(FramedDialog, ScreenCentreOrNoMainWindowCentresOnTheScreen)
{
    for (const bool withMain : {true, false}) {
        QWidget window(nullptr, Qt::Tool);
        window.resize(202, 250);
        platform::PlaceOnShow(window,
                              withMain ? platform::FormPosition::ScreenCenter
                                       : platform::FormPosition::MainFormCenter,
                              withMain ? &main : nullptr);
        window.show();
        // This is the full screen rectangle, not the part that panels leave free.
        const QRect screen = window.screen()->geometry();
        EXPECT_EQ(window.frameGeometry().topLeft(),
                  platform::CentredFrameOrigin(screen, window.frameGeometry().size()));
    }
}

TEST_F(FramedDialog, EscapeClosesNothingButLeavesOtherKeysAlone)
{
    platform::IgnoreEscape(dialog);
    dialog.show();
    edit->setFocus();
    // The key goes once to the focused child, from which an unused key passes up to the dialog,
    // and once to the dialog directly. Both ways must be covered.
    QTest::keyClick(edit, Qt::Key_Escape);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    // Rejected is zero, the result a dialog starts with.
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << "untouched";
    QTest::keyClicks(edit, QStringLiteral("ab"));
    EXPECT_EQ(edit->text(), QStringLiteral("ab"));
    // Without the rule, Qt's dialog takes Escape as Cancel.
    QDialog plain(&main);
    plain.show();
    QTest::keyClick(&plain, Qt::Key_Escape);
    EXPECT_FALSE(plain.isVisible());
}

TEST(MessageBox, ShowsAModalBoxWithTheTextAndReturnsWhenClosed)
{
    QString shown;
    bool wasModal = false;
    // Has to be queued before ShowMessage, which returns only when the box is closed. The timer
    // fires inside the box's own event loop, where the box is the active modal widget and can be
    // read and accepted.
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

// The newest recorder gets the messages. Its end puts the one before it back, so "one" reaches
// only the inner recorder and "two" only the outer.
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
    // Starts at a window that is never passed, so a handler that was not called differs both from
    // the right parent and from null.
    QWidget *parentSeen = &other;
    platform::MessageHandler previous =
        platform::SetMessageHandler([&](const QString &, QWidget *parent) { parentSeen = parent; });
    platform::ShowMessage(QStringLiteral("three"), &window);
    EXPECT_EQ(parentSeen, &window);
    // The lambda refers to a local variable, so it must be taken out before this scope ends. What
    // goes back is the outer recorder's handler, as the next message shows.
    platform::SetMessageHandler(std::move(previous));
    platform::ShowMessage(QStringLiteral("four"));
    EXPECT_EQ(outer.Messages().back(), QStringLiteral("four"));
}

// Replaces the opener with one that only notes the address and reports success.
class LinkLabel : public ::testing::Test
{
protected:
    LinkLabel()
    {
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
    // The label must hold its whole text with at most 10 pixels to spare, so that empty space
    // beside the text does not react to clicks.
    EXPECT_GE(label.width(), label.fontMetrics().horizontalAdvance(label.text()));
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
    // Called directly, not by a click: the result is false and the opener is not even asked.
    EXPECT_FALSE(label.Open());
    EXPECT_TRUE(opened.empty());
}

// A window as the tray rule sees it, driven by a script of what the platform
// reports; the rule's steps act on it as the icon class does.
class TrayReplay
{
public:
    // m, n: the platform reports the window minimized or normal; s: the program
    // shows it; r: a restore (normal, then shown); S: the reports settle.
    void Run(const std::string &script)
    {
        // Each character changes the window first and then tells the rule, which therefore sees
        // the new state. The reachability check runs after each one.
        for (const char op : script) {
            switch (op) {
            case 'm':
                window.minimized = true;
                Step(rule.Reported(window));
                break;
            case 'n':
                window.minimized = false;
                Step(rule.Reported(window));
                break;
            case 's':
                window.visible = true;
                Step(rule.Reported(window));
                break;
            case 'r':
                // Goes through Run so that the check also falls between the two reports. A rule
                // that dropped the icon on the normal report alone would leave the window hidden
                // without it there, and be caught.
                Run("n");
                Run("s");
                break;
            case 'S':
                Step(rule.Settled(window));
                break;
            default:
                FAIL() << "unknown step " << op;
            }
            // Once the program has shown the window in some way, a hidden
            // window without its icon is out of the user's reach.
            shown = shown || window.visible || icon;
            // The flag is never cleared, so a gap of a single step fails the script even when it
            // ends well.
            if (shown && !window.visible && !icon)
                unreachable = true;
            iconEver = iconEver || icon;
        }
    }

    platform::TrayRule rule;
    platform::TrayRule::Window window;
    bool icon = false;
    bool shown = false;
    bool unreachable = false;
    bool iconEver = false;

private:
    // Hiding the window is itself reported to the rule, hence the nested call. It goes no deeper,
    // because the window is no longer visible then. The rule must already count itself as in the
    // tray at that nested report.
    void Step(platform::TrayRule::Step step)
    {
        if (step == platform::TrayRule::Step::ToTray) {
            icon = true;
            if (window.visible) {
                window.visible = false;
                Step(rule.Reported(window));
            }
        } else if (step == platform::TrayRule::Step::FromTray) {
            icon = false;
        }
        EXPECT_EQ(rule.InTray(), icon);
    }
};

// A minimize counts only if it still stands when the reports settle: "smS" goes to the tray, while
// in "smnS" the normal report comes first and the icon never appears. Once in the tray, a normal
// report from the hidden window does not bring it out, as "smSnS" shows; only a restore does.
TEST(TrayRule, TheWindowStaysReachableWhateverOrderTheReportsComeIn)
{
    // A window manager that maps a window again reports it minimized for a
    // moment ("m" then "n" after "r" or "s"); a hidden window goes on
    // reporting. Orderings seen under icewm, and their slow variants.
    const struct
    {
        const char *name, *script;
        bool visible, icon, iconEver;
    } cases[] = {
        {"start into the tray, click, passing minimize", "mSrmnS", true, false, true},
        {"the same, the reports settle inside the passing state", "mSrmSnS", false, true, true},
        {"... and the next click brings it back", "mSrmSnSrS", true, false, true},
        {"start without AutoStart, passing minimize after the show", "mnsmnS", true, false, false},
        {"the same, settling before the show", "mnSsmnS", true, false, false},
        {"user minimizes, the hidden window then reports normal", "smSnS", false, true, true},
        {"user minimizes, restored from the taskbar before it settles", "smnS", true, false, false},
        {"a second start restores from the tray", "smSrS", true, false, true},
        {"minimize and restore twice", "smSrmnSmSrmnS", true, false, true},
    };
    for (const auto &c : cases) {
        TrayReplay replay;
        replay.Run(c.script);
        EXPECT_FALSE(replay.unreachable) << c.name << ": hidden without its icon";
        EXPECT_EQ(replay.window.visible, c.visible) << c.name;
        EXPECT_EQ(replay.icon, c.icon) << c.name;
        EXPECT_EQ(replay.iconEver, c.iconEver) << c.name;
    }
}

TEST(TrayIcon, WithoutANotificationAreaTheWindowMinimizesAsUsual)
{
    // The fallback can only be seen where the desktop offers no tray, so elsewhere the test is
    // skipped, not passed.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "this desktop has a notification area";
    QWidget window;
    platform::TCHTrayIcon tray(window, QIcon());
    EXPECT_FALSE(tray.Available());
    window.show();
    window.showMinimized();
    // Lets work queued by the state change run first; a late hide would otherwise go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible()) << "nothing may hide a window the user cannot bring back";
    EXPECT_TRUE(window.isMinimized());
    EXPECT_FALSE(tray.InTray());

    tray.SetHint(QStringLiteral("Orvane Server - Stopped"));
    EXPECT_EQ(tray.Hint(), QStringLiteral("Orvane Server - Stopped"));
    // Without an icon, Restore still has to undo an ordinary minimize.
    tray.Restore();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}

} // namespace
