/*
 * Checks the source selection dialog by itself and through the manager's SelectSource(). The
 * dialog tests never show the window: they set the row, click the buttons in code and read the
 * result. SelectSource() blocks while its dialog is open, so those tests first create a
 * WhenDialogShows, whose timer runs inside the dialog's event loop and presses a button there. Its
 * Shown() then tells whether a dialog really appeared.
 */
#include "platform/twain/selectdialog.h"
#include "platform/twain/twain.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace twain;

namespace {

QPushButton *Button(const TSourceSelectDialog &dialog, QDialogButtonBox::StandardButton which)
{
    const auto *box = dialog.findChild<QDialogButtonBox *>();
    return box != nullptr ? box->button(which) : nullptr;
}

// Runs the action on the selection dialog once it is shown modally, so that
// the manager's own exec() can be driven.
class WhenDialogShows
{
public:
    explicit WhenDialogShows(std::function<void(TSourceSelectDialog &)> action)
        : action_(std::move(action))
    {
        // The lambda captures this, so the object has to stay in place while the timer runs. The
        // connection ends with timer_, which is destroyed before action_ because it is declared
        // after it.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<TSourceSelectDialog *>(QApplication::activeModalWidget());
            // No modal dialog yet, so the timer keeps running and looks again on the next pass.
            if (dialog == nullptr)
                return;
            // Stopped before the action, so that the action runs once even if it processes events
            // itself.
            timer_.stop();
            shown_ = true;
            action_(*dialog);
        });
        // A zero interval fires whenever the event loop is idle, and not before a loop runs. The
        // object must therefore exist before the blocking call.
        timer_.start(0);
    }
    bool Shown() const { return shown_; }

private:
    std::function<void(TSourceSelectDialog &)> action_;
    QTimer timer_;
    bool shown_ = false;
};

TEST(SourceSelectDialog, ListsNamesAndPreselectsTheFirst)
{
    TSourceSelectDialog dialog({"Noname frontend-tester", "Caf\xe9 scanner"});
    EXPECT_TRUE(dialog.isModal());
    ASSERT_EQ(dialog.List()->count(), 2);
    EXPECT_EQ(dialog.List()->item(0)->text(), QStringLiteral("Noname frontend-tester"));
    // The expected text goes through the same local 8-bit conversion, so the check does not depend
    // on the machine's encoding.
    EXPECT_EQ(dialog.List()->item(1)->text(), QString::fromLocal8Bit("Caf\xe9 scanner"));
    EXPECT_EQ(dialog.SelectedIndex(), 0);
    EXPECT_TRUE(Button(dialog, QDialogButtonBox::Ok)->isEnabled());
}

TEST(SourceSelectDialog, OkNeedsASelectedRow)
{
    TSourceSelectDialog empty({});
    EXPECT_EQ(empty.SelectedIndex(), -1);
    EXPECT_FALSE(Button(empty, QDialogButtonBox::Ok)->isEnabled());

    TSourceSelectDialog dialog({"a", "b"});
    // Rows alone are not enough: clearing the selection disables OK again.
    dialog.SetSelectedIndex(-1);
    EXPECT_FALSE(Button(dialog, QDialogButtonBox::Ok)->isEnabled());
    dialog.SetSelectedIndex(1);
    EXPECT_TRUE(Button(dialog, QDialogButtonBox::Ok)->isEnabled());
}

TEST(SourceSelectDialog, ButtonsAcceptAndReject)
{
    TSourceSelectDialog dialog({"a", "b"});
    dialog.SetSelectedIndex(1);
    Button(dialog, QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.SelectedIndex(), 1);

    TSourceSelectDialog cancelled({"a", "b"});
    Button(cancelled, QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

class ManagerSelect : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(manager.LoadSourceManager()); }
    TTwainManager manager;
};

TEST_F(ManagerSelect, OkGivesTheChosenIndex)
{
    const WhenDialogShows driver([](TSourceSelectDialog &dialog) {
        EXPECT_EQ(dialog.List()->count(), 2);
        EXPECT_EQ(dialog.List()->item(1)->text(), QStringLiteral("Noname frontend-tester"));
        dialog.SetSelectedIndex(1);
        Button(dialog, QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(manager.SelectSource(), 1);
    EXPECT_TRUE(driver.Shown());
}

TEST_F(ManagerSelect, CancelGivesMinusOne)
{
    const WhenDialogShows driver([](TSourceSelectDialog &dialog) {
        // A row is chosen first, so that -1 can only come from the cancelling and not from an
        // empty selection.
        dialog.SetSelectedIndex(1);
        Button(dialog, QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(manager.SelectSource(), -1);
    EXPECT_TRUE(driver.Shown());
}

TEST(ManagerSelectWithoutSources, GivesMinusOneWithoutAsking)
{
    // Should a dialog appear after all, it is cancelled and reported.
    const WhenDialogShows driver([](TSourceSelectDialog &dialog) { dialog.reject(); });
    TTwainManager notLoaded;
    EXPECT_EQ(notLoaded.SelectSource(), -1);

    // A manager whose sources were dropped must behave like one that never loaded.
    TTwainManager unloaded;
    ASSERT_TRUE(unloaded.LoadSourceManager());
    unloaded.UnloadSourceManager(false);
    EXPECT_EQ(unloaded.SelectSource(), -1);
    EXPECT_FALSE(driver.Shown());
}

} // namespace
