// The scanner choice dialog: local and remote choices confirmed or cancelled,
// the source selection it runs, and what the main window and the registry keep.
#include "platform/twain/selectdialog.h"
#include "platform/twain/twain.h"
#include "tests/client/clientfixture.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <atomic>

using namespace client;

using namespace clienttest;

namespace {

// Runs action on the modal window of type T once it is the active modal one.
template<typename T> void WhenModalIs(std::function<void(T &)> action)
{
    // Polling is what lets a test act inside a dialog that blocks its caller: the timer fires in
    // the dialog's own event loop. It has to be started before the dialog opens, and it keeps
    // ticking until a window of type T is the active modal one.
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, action = std::move(action)] {
        if (auto *modal = qobject_cast<T *>(QApplication::activeModalWidget())) {
            // Stopped before the action runs, because the action may open another modal dialog
            // whose event loop would fire this timer again. The deferred deletion keeps the
            // lambda, and the action stored in it, alive while it executes.
            timer->stop();
            timer->deleteLater();
            action(*modal);
        }
    });
    timer->start(10);
}

// Tests store registry values first, then call Start, which takes them up, and then drive the
// dialog through Choose. Checks after Choose see the state once the dialog has closed.
class ScannerChoice : public ClientFixture
{
protected:
    // Opens the dialog from the main window's button and runs steps in it.
    void Choose(std::function<void(TScanchF &)> steps)
    {
        // Armed before the click, which has to return only after the dialog closes: steps capture
        // the test's locals by reference. For the same reason steps must end by pressing Button1
        // (OK) or Button2 (cancel).
        WhenModalIs<TScanchF>(std::move(steps));
        form->ToolButton5Click();
    }
    // Only arms the answer, so it must come before the click that opens the source selection. A
    // negative index rejects that dialog; any other index is selected and accepted.
    static void PickSource(int index)
    {
        // The index is captured by value because the lambda runs after PickSource has returned.
        WhenModalIs<twain::TSourceSelectDialog>([index](twain::TSourceSelectDialog &d) {
            if (index < 0) {
                d.reject();
                return;
            }
            d.SetSelectedIndex(index);
            d.accept();
        });
    }
};

TEST_F(ScannerChoice, OkUnchangedInLocalModeWritesTheSameValuesAgain)
{
    Store("Scanner", "local");
    Store("Local", TestDevice);
    Start();
    ASSERT_TRUE(LocalMode);
    // The later comparison would prove little if no source had been found at start, hence the
    // assertion.
    ASSERT_GE(SelectedSource, 0);
    const int source = SelectedSource;
    // Stale values in the registry show whether OK writes them again.
    Store("Scanner", "stale");
    Store("Local", "stale");

    bool local = false;
    QString offered;
    Choose([&](TScanchF &d) {
        // The enabled field tells the mode: Edit1 for local, Edit2 for remote.
        local = d.Edit1->isEnabled() && !d.Edit2->isEnabled();
        offered = d.Edit1->text();
        d.Button1->click();
    });
    EXPECT_TRUE(local) << "local mode opens with the product name field enabled";
    EXPECT_EQ(offered, QString::fromStdString(TestDevice));
    EXPECT_TRUE(LocalMode);
    EXPECT_EQ(SelectedSource, source);
    EXPECT_EQ(Stored("Scanner"), "local");
    EXPECT_EQ(Stored("Local"), TestDevice);
}

// Rejecting the source selection still switches the dialog to local, so OK leaves local mode with
// index -1. Such a choice is not written to the registry.
TEST_F(ScannerChoice, CancelledSourceSelectionThenOkIsLocalWithoutSource)
{
    Store("Scanner", "remote");
    Store("Remote", "");
    Start();
    ASSERT_FALSE(LocalMode);

    QString before;
    Choose([&](TScanchF &d) {
        before = d.Edit1->text();
        PickSource(-1);
        // The handler is called directly since Edit1 is disabled in remote mode and would not
        // receive a click. The source selection runs nested inside this call and is over when
        // Button1 is pressed.
        d.Edit1Click();
        d.Button1->click();
    });
    EXPECT_TRUE(before.isEmpty()) << "no source after a start in remote mode";
    EXPECT_TRUE(LocalMode);
    EXPECT_EQ(SelectedSource, -1);
    EXPECT_EQ(ChosenSourceIndex, -1);
    EXPECT_EQ(Status(), QStringLiteral("Select a scanner"));
    EXPECT_EQ(Stored("Scanner"), "remote") << "the registry keeps the previous choice";
    EXPECT_EQ(Stored("Remote"), "");
    // An absent value differs from an empty one: Remote was stored as an empty string, while Local
    // was never written.
    EXPECT_FALSE(Stored("Local").has_value());
}

TEST_F(ScannerChoice, PickedSourceIsStoredAndShown)
{
    Store("Scanner", "remote");
    Start();

    QString shown;
    Choose([&](TScanchF &d) {
        // A tool button is the way to a disabled field's kind.
        PickSource(0);
        d.ToolButton1->click();
        // Read before OK, so this shows that the accepted source reaches the field at once, not
        // only after confirmation.
        shown = d.Edit1->text();
        d.Button1->click();
    });
    EXPECT_EQ(shown, QString::fromStdString(TestDevice));
    EXPECT_TRUE(LocalMode);
    EXPECT_EQ(SelectedSource, 0);
    EXPECT_EQ(Stored("Scanner"), "local");
    EXPECT_EQ(Stored("Local"), TestDevice);
}

TEST_F(ScannerChoice, EmptyAddressIsStoredAndTheRequestFails)
{
    Store("Scanner", "local");
    Store("Local", TestDevice);
    Start();
    // Drops whatever Start reported, so that a message found later comes from the request made
    // after OK.
    messages.Clear();

    Choose([&](TScanchF &d) {
        // Edit2Click opens a search dialog, which is closed here through its Button2. The address
        // is cleared only afterwards, so OK sees an empty field whatever the search left there.
        WhenModalIs<TSearchF>([](TSearchF &s) { s.Button2->click(); });
        d.Edit2Click();
        d.Edit2->clear();
        d.Button1->click();
    });
    EXPECT_FALSE(LocalMode);
    EXPECT_EQ(Stored("Scanner"), "remote");
    EXPECT_EQ(Stored("Remote"), "");
    EXPECT_EQ(Stored("Local"), TestDevice) << "the local choice stays stored";
    EXPECT_EQ(form->IdTCPClient1.Host(), "");
    EXPECT_FALSE(messages.Messages().empty()) << "the failing request is reported";
    EXPECT_FALSE(RemoteConnected);
}

TEST_F(ScannerChoice, RemoteChoiceIsStoredAndTheServerAskedAgain)
{
    // Atomic so that the server's handler may count on a different thread from the test that reads
    // it.
    std::atomic<int> asked{0};
    // Port 0 lets the system pick a free port. The server must therefore be active before Start,
    // which is given the port actually bound.
    platform::TIdTCPServer server(0, [&](platform::TIdTCPConnection &connection) {
        if (connection.ReadLn() == "GETPAR")
            ++asked;
        // Every line gets this reply, but only GETPAR is counted. The field after the first
        // semicolon is what RemoteDescription is expected to hold.
        connection.WriteLn("OK;Room 7 (Noname frontend-tester);8.5;11.69;75#150#");
    });
    ASSERT_TRUE(server.SetActive(true));
    Store("Scanner", "remote");
    Store("Remote", "127.0.0.1");
    Start(server.BoundPort());
    // Start accounts for exactly one request, so a count of 2 after OK means the dialog caused one
    // more.
    ASSERT_EQ(asked.load(), 1);
    Store("Scanner", "stale");

    bool remote = false;
    Choose([&](TScanchF &d) {
        remote = d.Edit2->isEnabled() && d.Edit2->text() == QStringLiteral("127.0.0.1");
        d.Button1->click();
    });
    EXPECT_TRUE(remote) << "the address shown is the current server's";
    EXPECT_EQ(asked.load(), 2);
    EXPECT_EQ(Stored("Scanner"), "remote");
    EXPECT_EQ(Stored("Remote"), "127.0.0.1");
    EXPECT_FALSE(LocalMode);
    EXPECT_TRUE(RemoteConnected);
    EXPECT_EQ(RemoteDescription, "Room 7 (Noname frontend-tester)");
}

TEST_F(ScannerChoice, CancelChangesNothingAndTheNextOpeningStartsAfresh)
{
    Store("Scanner", "remote");
    Store("Remote", "10.1.2.3");
    Start();
    messages.Clear();
    // Taken after Start and before the dialog, as the values that a cancelled pick has to leave
    // alone.
    const int sourceBefore = SelectedSource;
    const std::string hostBefore = form->IdTCPClient1.Host();

    Choose([&](TScanchF &d) {
        PickSource(0);
        d.Edit1Click();
        d.Button2->click();
    });
    EXPECT_FALSE(LocalMode);
    EXPECT_EQ(SelectedSource, sourceBefore);
    EXPECT_EQ(form->IdTCPClient1.Host(), hostBefore);
    EXPECT_EQ(Stored("Scanner"), "remote");
    EXPECT_EQ(Stored("Remote"), "10.1.2.3");

    // The second opening looks for traces of the first: a pick that survived would show the device
    // name in Edit1 or open the dialog in local mode.
    bool remote = false;
    QString offered, address;
    Choose([&](TScanchF &d) {
        remote = d.Edit2->isEnabled() && !d.Edit1->isEnabled();
        offered = d.Edit1->text();
        address = d.Edit2->text();
        d.Button2->click();
    });
    EXPECT_TRUE(remote);
    EXPECT_TRUE(offered.isEmpty()) << "the cancelled pick does not carry over";
    EXPECT_EQ(address, QStringLiteral("10.1.2.3"));
    // The pending choice is back in step with the selected source, although index 0 was picked
    // before the cancel.
    EXPECT_EQ(ChosenSourceIndex, SelectedSource);
}

} // namespace
