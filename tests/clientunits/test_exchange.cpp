/*
 * Runs SendCommand against a scripted server on the loopback interface and compares the effects in
 * its outcome, their order included. PollWindow goes a step further and applies the effects to
 * itself, so that one scan request leads through its timer to the polls that follow. Scripts run
 * on the server's connection threads while the test thread waits for the reply, so what both touch
 * is an atomic or a nettest::Counter. Whatever a script captures is declared before its server,
 * which therefore stops before the captured objects go.
 */
#include "client/pth.h"
#include "client/remote.h"
#include "platform/net/tcpclient.h"
#include "platform/progressbar.h"
#include "tests/clientunits/effectprint.h"
#include "tests/clientunits/scriptedserver.h"
#include "tests/net/nettestsupport.h"

#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <gtest/gtest.h>

using namespace client::remote;
using clienttest::ScriptedServer;
using nettest::Loopback;
using namespace std::string_literals;

namespace {

// The four effects that end a failed exchange, in their fixed order; only the host in the message
// varies.
std::vector<Effect> Failure(const std::string &host)
{
    return {SetRemoteConnected{false}, StopBusy{}, ShowMessage{"m022", " ( " + host + " )"},
            ShowScannerStatus{}};
}

// Only the port is replaced; the other options, the reply limit among them, keep the program's
// defaults.
ExchangeOptions To(const ScriptedServer &server)
{
    ExchangeOptions options;
    options.port = server.Port();
    return options;
}

TEST(RemoteExchange, SendsOneLineAndActsOnTheReply)
{
    struct Case
    {
        std::string request;
        std::string reply;
        std::vector<Effect> effects;
    };
    // In the second GETPAR reply an extra semicolon splits the description, so "2 (Flatbed X)"
    // lands in the width field and is no number. The description has been given out by then, and
    // the failure effects follow it. The L suffixes matter where long double is wider than double,
    // because 11.69 has no exact binary form.
    const std::vector<Case> cases = {
        {"GETPAR",
         "OK;Desk 2 (Flatbed X);8.5;11.69;75#150#300#",
         {SetRemoteDescription{"Desk 2 (Flatbed X)"}, SetPhysicalWidth{8.5L},
          SetPhysicalHeight{11.69L}, SetRemoteConnected{true}, ShowScannerStatus{},
          SetResolutions{{"75", "150", "300"}}}},
        {"GETPAR",
         "OK;Desk;2 (Flatbed X);8.5;11.69;75#",
         {SetRemoteDescription{"Desk"}, SetRemoteConnected{false}, StopBusy{},
          ShowMessage{"m022", " ( 127.0.0.1 )"}, ShowScannerStatus{}}},
        {"STARTSCAN;300;0|0|8.5|14;sz", "BUSY", {ShowMessage{"m020", ""}, StopBusy{}}},
        {"STARTSCAN;300;0|0|8.5|14;sz", "OK;46371.5", {SetScanId{"46371.5"}, ArmPoll{}}},
        {"GETIMAGE;46371.5", "ERR;Bad params", {ShowMessage{"m021", ""}, StopBusy{}}},
        {"GETIMAGE;46371.5", "TRANS", {StartTransfer{}, ProcessPendingEvents{}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request + " -> " + c.reply);
        // A fresh server for each case keeps its request log down to the one line checked below.
        ScriptedServer server(ScriptedServer::Answer(c.reply));
        platform::TIdTCPClient client;
        client.SetHost(Loopback);
        const RemoteOutcome outcome = SendCommand(client, c.request, '.', To(server));
        EXPECT_EQ(outcome.effects, c.effects);
        EXPECT_EQ(server.Requests(), std::vector<std::string>{c.request});
        // The test never sets a port on the client, so SendCommand must have taken it from the
        // options.
        EXPECT_EQ(client.Port(), server.Port());
    }
}

TEST(RemoteExchange, TheProgramsPortIsTheCommandPort)
{
    EXPECT_EQ(ExchangeOptions{}.port, 197003);
    // A port has 16 bits on the wire, which drops whole multiples of 65536: 197003 - 3 * 65536 =
    // 395.
    EXPECT_EQ(platform::WirePort(CommandPort), 395);
    ASSERT_TRUE(ExchangeOptions{}.replyLimit.has_value());
}

TEST(RemoteExchange, ABadServerEndsInTheConnectionMessageWithoutHanging)
{
    struct Case
    {
        const char *what;
        ScriptedServer::Script script;
        std::string request;
        // True where a whole line arrives and only its contents are bad; the client is then
        // expected to stay connected.
        bool lineRead = false;
    };
    // The line of 20000 bytes is properly ended and still counts as not read, so its length alone
    // must break the connection. The s suffix keeps the NUL bytes, at the first of which a plain
    // literal would end the string.
    const std::vector<Case> cases = {
        {"closes without a reply", ScriptedServer::CloseAtOnce(), "GETPAR"},
        {"a line of 20000 bytes", ScriptedServer::Answer(std::string(20000, 'A')), "GETPAR"},
        {"20000 bytes and no line end", ScriptedServer::Raw(std::string(20000, 'W')), "GETIMAGE;1"},
        {"half a line, then closes", ScriptedServer::Raw("OK;Desk"), "GETPAR"},
        {"NUL bytes in the numbers", ScriptedServer::Answer("OK;D;\0\0\0;14;75#"s), "GETPAR", true},
        {"only NUL bytes, no line end", ScriptedServer::Raw(std::string(300, '\0')),
         "STARTSCAN;75;0|0|1|1;sz"},
        {"never answers", ScriptedServer::NeverAnswer(), "GETPAR"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.script);
        platform::TIdTCPClient client;
        client.SetHost(Loopback);
        ExchangeOptions options = To(server);
        // Shortens the wait for the server that never answers, which would otherwise last for the
        // default limit.
        options.replyLimit = std::chrono::milliseconds(300);
        const RemoteOutcome outcome = SendCommand(client, c.request, '.', options);
        EXPECT_TRUE(outcome.failed);
        EXPECT_FALSE(outcome.error.empty());
        // The description of a GETPAR reply may come first; the failure always ends it.
        ASSERT_GE(outcome.effects.size(), 4u);
        const std::vector<Effect> tail(outcome.effects.end() - 4, outcome.effects.end());
        EXPECT_EQ(tail, Failure(Loopback));
        // A broken connection is dropped; one that gave its line stays as after any reply.
        EXPECT_EQ(client.Connected(), c.lineRead);
    }
}

TEST(RemoteExchange, NulBytesInAReplyThatIsReadAreKeptOrIgnored)
{
    // The NUL inside the description is kept, and the one between the last two # signs becomes a
    // resolution item of its own.
    ScriptedServer description(ScriptedServer::Answer("OK;A\0B;8.5;14;75#\0#"s));
    platform::TIdTCPClient client;
    client.SetHost(Loopback);
    RemoteOutcome outcome = SendCommand(client, "GETPAR", '.', To(description));
    ASSERT_FALSE(outcome.failed) << outcome.error;
    EXPECT_EQ(outcome.effects.front(), Effect(SetRemoteDescription{"A\0B"s}));
    EXPECT_EQ(outcome.effects.back(), Effect(SetResolutions{{"75", "\0"s}}));

    // With a NUL in front the line no longer equals TRANS. It is ignored: no failure, but no
    // effect either. The same client is sent to a second server here, so the port must follow the
    // options.
    ScriptedServer poll(ScriptedServer::Answer("\0TRANS"s));
    outcome = SendCommand(client, "GETIMAGE;1", '.', To(poll));
    EXPECT_FALSE(outcome.failed);
    EXPECT_TRUE(outcome.effects.empty());
}

TEST(RemoteExchange, NoServerOrNoHostFailsWithTheHostInTheMessage)
{
    int closedPort = 0;
    {
        // Leaving this block stops the server, so the noted port has no listener any more and the
        // connection attempt fails.
        ScriptedServer gone(ScriptedServer::CloseAtOnce());
        closedPort = gone.Port();
    }
    platform::TIdTCPClient client;
    client.SetHost(Loopback);
    ExchangeOptions options;
    options.port = closedPort;
    RemoteOutcome outcome = SendCommand(client, "GETPAR", '.', options);
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.effects, Failure(Loopback));

    client.SetHost("");
    outcome = SendCommand(client, "GETPAR", '.', options);
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.effects, Failure(""));
}

TEST(RemoteExchange, EachRequestDropsThePreviousConnectionFirst)
{
    std::atomic<int> closedByClient{0};
    ScriptedServer server([&](platform::TIdTCPConnection &connection, const std::string &, int) {
        connection.WriteLn("WAIT");
        // The server would close here; this one waits to see the client close first.
        try {
            // The client sends nothing more, so this read ends with an error once the connection
            // goes down, and that is what is counted.
            connection.ReadLn();
        } catch (const platform::NetError &) {
            ++closedByClient;
        }
    });
    platform::TIdTCPClient client;
    client.SetHost(Loopback);
    for (int poll = 0; poll < 3; ++poll) {
        const RemoteOutcome outcome = SendCommand(client, "GETIMAGE;7", '.', To(server));
        EXPECT_EQ(outcome.effects, std::vector<Effect>{ArmPoll{}});
        EXPECT_TRUE(client.Connected()) << "the connection stays open after a reply";
    }
    // The second and third requests each drop the connection before them, which makes two; the
    // third connection is still open here. The count rises on server threads, hence the wait.
    EXPECT_TRUE(testsupport::Eventually([&] { return closedByClient.load() >= 2; }));
    EXPECT_EQ(server.Requests().size(), 3u);
}

TEST(RemoteExchange, ASlowReplyCallsBetweenWaitsOnTheCallingThread)
{
    nettest::Counter waits;
    ScriptedServer server([&](platform::TIdTCPConnection &connection, const std::string &, int) {
        // The reply depends on three calls of betweenWaits. If they do not come, the script
        // returns without writing, the connection closes and the expected ArmPoll is missing.
        if (waits.WaitFor(3))
            connection.WriteLn("WAIT");
    });
    platform::TIdTCPClient client;
    client.SetHost(Loopback);
    ExchangeOptions options = To(server);
    const std::thread::id caller = std::this_thread::get_id();
    // Atomic because the callback would set it from another thread in just the case this test
    // looks for.
    std::atomic<bool> elsewhere{false};
    options.betweenWaits = [&] {
        if (std::this_thread::get_id() != caller)
            elsewhere = true;
        waits.Raise();
    };
    const RemoteOutcome outcome = SendCommand(client, "GETIMAGE;1", '.', options);
    EXPECT_EQ(outcome.effects, std::vector<Effect>{ArmPoll{}});
    EXPECT_GE(waits.Value(), 3);
    EXPECT_FALSE(elsewhere.load());
}

TEST(RemoteExchange, TheBusyBarMovesWhileTheWindowThreadWaitsForAReply)
{
    QWidget window;
    auto *bar = new platform::TQProgressBar(&window);
    bar->setGeometry(216, 216, 250, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    client::BusyIndicator indicator(*bar,
                                    client::pth::Options{std::chrono::milliseconds(1), 35, {}});
    indicator.StartBusyIndicator();

    nettest::Counter changes;
    ScriptedServer server([&](platform::TIdTCPConnection &connection, const std::string &, int) {
        // The server holds its reply until the bar has shown three new values, so the bar must
        // move while SendCommand is still waiting.
        if (changes.WaitFor(3))
            connection.WriteLn("OK;46371.5");
    });
    platform::TIdTCPClient client;
    client.SetHost(Loopback);
    ExchangeOptions options = To(server);
    int lastShown = bar->value();
    options.betweenWaits = [&] {
        indicator.RepaintIfAdvanced();
        // Only a changed value counts, so repeated calls without progress cannot release the
        // reply.
        if (bar->value() != lastShown) {
            lastShown = bar->value();
            changes.Raise();
        }
    };
    const RemoteOutcome outcome = SendCommand(client, "STARTSCAN;300;0|0|8.5|14;sz", '.', options);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(outcome.effects, (std::vector<Effect>{SetScanId{"46371.5"}, ArmPoll{}}));
    EXPECT_GE(changes.Value(), 3);
    indicator.thvege();
    EXPECT_TRUE(testsupport::Eventually([&] { return bar->isHidden(); }));
}

// The window's side of a scan job's poll cycle, with the poll timer's wait shortened.
class PollWindow : public OutcomeSink
{
public:
    PollWindow(int port, std::chrono::milliseconds wait) : port_(port)
    {
        // Sets the wait once; ArmPoll later starts the timer without naming an interval.
        SetUpPollTimer(Timer2, wait);
        QObject::connect(&Timer2, &QTimer::timeout, [this] { Timer2Timer(); });
        client_.SetHost(Loopback);
    }
    void Send(const std::string &line)
    {
        // A failed assertion leaves only this function, so the request is not sent but the test
        // goes on.
        ASSERT_FALSE(Timer2.isActive()) << "a poll was armed while a request was out";
        ExchangeOptions options;
        options.port = port_;
        // Apply calls back into this object, so the timer may be running again by the time Send
        // returns.
        Apply(SendCommand(client_, line, '.', options), *this);
    }
    void Timer2Timer()
    {
        // Stopping first gives one poll for each arming and satisfies the check in Send; only a
        // reply that yields ArmPoll starts the timer again.
        Timer2.stop();
        Send(GetImageLine(scanId));
    }

    QTimer Timer2;
    std::string scanId;
    int transfers = 0;
    int stops = 0;
    int arms = 0;

    void SetRemoteDescription(const std::string &) override {}
    void SetPhysicalWidth(long double) override {}
    void SetPhysicalHeight(long double) override {}
    void SetRemoteConnected(bool) override {}
    void ShowScannerStatus() override {}
    void SetResolutions(const std::vector<std::string> &) override {}
    // A good scan reply yields SetScanId before ArmPoll, so the id is in place before the first
    // poll line is built from it.
    void SetScanId(const std::string &id) override { scanId = id; }
    void ArmPoll() override
    {
        ++arms;
        Timer2.start();
    }
    void StartTransfer() override { ++transfers; }
    void ProcessPendingEvents() override {}
    void ShowMessage(const std::string &, const std::string &) override {}
    void StopBusy() override { ++stops; }

private:
    int port_;
    platform::TIdTCPClient client_;
};

TEST(RemotePollCycle, PollsOnceAfterEachWaitUntilTheImageIsReady)
{
    ScriptedServer server(
        [](platform::TIdTCPConnection &connection, const std::string &, int index) {
            const char *replies[] = {"OK;46371.5", "WAIT", "WAIT", "TRANS"};
            // Each request opens a new connection, so the index walks through the replies; a
            // surplus request gets ERR instead of reading past the array.
            connection.WriteLn(index < 4 ? replies[index] : "ERR");
        });
    PollWindow window(server.Port(), std::chrono::milliseconds(1));
    window.Send("STARTSCAN;300;0|0|8.5|14;sz");
    EXPECT_TRUE(window.Timer2.isActive());
    // The timer fires while this waits, and the remaining three requests are sent from its
    // timeouts.
    ASSERT_TRUE(testsupport::Eventually([&] { return window.transfers > 0; }));
    EXPECT_FALSE(window.Timer2.isActive()) << "polled on after TRANS";
    // The OK reply and the two WAIT replies arm the timer once each; TRANS does not.
    EXPECT_EQ(window.arms, 3);
    EXPECT_EQ(window.stops, 0);
    const std::vector<std::string> expected = {"STARTSCAN;300;0|0|8.5|14;sz", "GETIMAGE;46371.5",
                                               "GETIMAGE;46371.5", "GETIMAGE;46371.5"};
    EXPECT_EQ(server.Requests(), expected);
}

TEST(RemotePollCycle, ABusyServerGetsNoPoll)
{
    ScriptedServer server(ScriptedServer::Answer("BUSY"));
    PollWindow window(server.Port(), PollInterval);
    // An id from an earlier scan shows that a BUSY reply leaves the stored one alone.
    window.scanId = "earlier";
    window.Send("STARTSCAN;300;0|0|8.5|14;sz");
    EXPECT_FALSE(window.Timer2.isActive());
    EXPECT_EQ(window.stops, 1);
    EXPECT_EQ(window.scanId, "earlier");
}

} // namespace
