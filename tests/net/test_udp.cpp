#include "platform/net/udpclient.h"
#include "platform/net/udpserver.h"
#include "tests/net/nettestsupport.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

using nettest::Counter;
using nettest::Loopback;
using platform::TIdUDPClient;
using platform::TIdUDPServer;
using testsupport::Eventually;
using testsupport::ProcessPendingEvents;

namespace {

struct Received
{
    QByteArray data;
    std::string peerIp;
    quint16 peerPort = 0;
    bool onWindowThread = false;
};

// A UDP server on a free port that records what its handler gets.
class RecordingServer
{
public:
    explicit RecordingServer(std::size_t bufferSize = TIdUDPServer::DefaultBufferSize,
                             bool cutLong = false)
    {
        server_.SetOnUDPRead([this](const QByteArray &data, const std::string &ip, quint16 port) {
            received_.push_back(
                {data, ip, port,
                 QThread::currentThread() == QCoreApplication::instance()->thread()});
        });
        server_.SetBufferSize(bufferSize);
        server_.SetCutLongDatagrams(cutLong);
        if (!server_.SetActive(true))
            throw std::runtime_error(server_.LastError());
    }
    TIdUDPServer &Server() { return server_; }
    quint16 Port() const { return server_.BoundPort(); }
    const std::vector<Received> &Got() const { return received_; }
    // Waits until the datagram "end" has come.
    bool WaitForEnd() const
    {
        return Eventually([&] { return !received_.empty() && received_.back().data == "end"; });
    }

private:
    std::vector<Received> received_;
    TIdUDPServer server_; // after received_: switched off before it goes
};

class ActiveClient : public TIdUDPClient
{
public:
    ActiveClient()
    {
        if (!SetActive(true))
            throw std::runtime_error(LastError());
    }
};

TEST(UdpServer, DeliversDatagramsOnTheWindowThreadInOrder)
{
    RecordingServer server;
    ActiveClient client;
    ASSERT_TRUE(client.SendBuffer(Loopback, server.Port(), QByteArray("\x00\x10\x70\x60", 4)));
    ASSERT_TRUE(client.SendBuffer(Loopback, server.Port(), "second"));
    ASSERT_TRUE(Eventually([&] { return server.Got().size() == 2; }));

    EXPECT_EQ(server.Got()[0].data, QByteArray("\x00\x10\x70\x60", 4));
    EXPECT_EQ(server.Got()[1].data, "second");
    for (const Received &r : server.Got()) {
        EXPECT_TRUE(r.onWindowThread);
        EXPECT_EQ(r.peerIp, "127.0.0.1");
        EXPECT_EQ(r.peerPort, client.LocalPort());
    }
}

// A datagram, then "end": whatever came before "end" shows what the buffer let through.
TEST(UdpServer, BufferSizeDecidesWhatIsReceived)
{
    const struct
    {
        const char *name;
        std::size_t buffer;
        bool cut;
        int sent;
        std::optional<int> delivered; // none: dropped
    } cases[] = {
        {"fits the default buffer", 8192, false, 8192, 8192},
        {"one byte over is dropped", 8192, false, 8193, std::nullopt},
        {"fits a small buffer", 101, false, 101, 101},
        {"over a small buffer is dropped", 101, false, 1001, std::nullopt},
        {"over a small buffer is cut when asked", 101, true, 1001, 101},
        {"empty datagram", 101, false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServer server(c.buffer, c.cut);
        ActiveClient client;
        QByteArray datagram(c.sent, '\0');
        for (int i = 0; i < c.sent; ++i)
            datagram[i] = static_cast<char>(i % 251);
        ASSERT_TRUE(client.SendBuffer(Loopback, server.Port(), datagram)) << client.LastError();
        ASSERT_TRUE(client.SendBuffer(Loopback, server.Port(), "end"));
        ASSERT_TRUE(server.WaitForEnd());

        if (c.delivered) {
            ASSERT_EQ(server.Got().size(), 2u);
            EXPECT_EQ(server.Got()[0].data, datagram.left(*c.delivered));
        } else {
            EXPECT_EQ(server.Got().size(), 1u);
        }
    }
}

TEST(UdpServer, ATakenPortIsAClearErrorAndTheServerCanBeSwitchedOnLater)
{
    std::optional<RecordingServer> holder(std::in_place);
    const quint16 port = holder->Port();
    TIdUDPServer second(port, nullptr);
    EXPECT_FALSE(second.SetActive(true));
    EXPECT_FALSE(second.Active());
    EXPECT_EQ(second.LastError(),
              "Cannot listen on UDP port " + std::to_string(port) + ": Address already in use");

    ASSERT_TRUE(holder->Server().SetActive(false));
    ASSERT_TRUE(holder->Server().SetActive(true)) << "a restart on the same port";
    holder.reset();
    EXPECT_TRUE(second.SetActive(true)) << second.LastError();
}

TEST(UdpServer, SwitchedFromAThreadWithoutEventLoop)
{
    // As in the scan server: another thread owns and switches the server,
    // while datagrams are still handled on the window thread.
    std::vector<Received> got;
    std::atomic<quint16> port{0};
    Counter stage;
    std::thread owner([&] {
        TIdUDPServer server(0, [&](const QByteArray &data, const std::string &, quint16) {
            got.push_back(
                {data, {}, 0, QThread::currentThread() == QCoreApplication::instance()->thread()});
        });
        if (server.SetActive(true))
            port = server.BoundPort();
        stage.Raise();
        stage.WaitFor(2);
        server.SetActive(false);
        stage.Raise();
    });
    ASSERT_TRUE(stage.WaitFor(1));
    ASSERT_NE(port, 0);
    ActiveClient client;
    ASSERT_TRUE(client.SendBuffer(Loopback, port, "probe"));
    EXPECT_TRUE(Eventually([&] { return got.size() == 1; }));
    stage.Raise();
    // The event loop keeps running while the owner switches off.
    EXPECT_TRUE(Eventually([&] { return stage.Value() >= 3; }));
    owner.join();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data, "probe");
    EXPECT_TRUE(got[0].onWindowThread);
}

// Sends datagrams until stopped, from a thread of its own.
class Flood
{
public:
    explicit Flood(quint16 port)
        : thread_([this, port] {
              TIdUDPClient client;
              client.SetActive(true);
              while (!stop_)
                  client.SendBuffer(Loopback, port, "probe");
          })
    {
    }
    ~Flood()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(UdpServer, SwitchingOffWhileDatagramsAreInFlightDoesNotDeadlock)
{
    RecordingServer server;
    const quint16 port = server.Port();
    server.Server().SetDefaultPort(port); // the same port after the restart below
    Flood flood(port);
    ASSERT_TRUE(Eventually([&] { return server.Got().size() >= 5; }));

    // The listener is now waiting in a hand-over to this thread, which does not
    // run its event loop while it switches off.
    ASSERT_TRUE(server.Server().SetActive(false));
    const std::size_t handled = server.Got().size();
    ProcessPendingEvents(); // what was under way at the switch-off comes in and must do nothing
    EXPECT_EQ(server.Got().size(), handled);

    ASSERT_TRUE(server.Server().SetActive(true)) << server.Server().LastError();
    EXPECT_TRUE(Eventually([&] { return server.Got().size() > handled; }));
}

TEST(UdpServer, DestroyedWhileDatagramsAreInFlight)
{
    std::optional<RecordingServer> server(std::in_place);
    Flood flood(server->Port());
    ASSERT_TRUE(Eventually([&] { return server->Got().size() >= 5; }));
    server.reset();
    ProcessPendingEvents(); // what was under way outlives the server and must find nothing to do
}

TEST(UdpServer, AHandlerMaySwitchItsServerOff)
{
    TIdUDPServer server;
    int calls = 0;
    server.SetOnUDPRead([&](const QByteArray &, const std::string &, quint16) {
        ++calls;
        server.SetActive(false);
    });
    ASSERT_TRUE(server.SetActive(true));
    ActiveClient client;
    ASSERT_TRUE(client.SendBuffer(Loopback, server.BoundPort(), "one"));
    ASSERT_TRUE(client.SendBuffer(Loopback, server.BoundPort(), "two"));
    ASSERT_TRUE(Eventually([&] { return calls > 0; }));
    ProcessPendingEvents(); // "two" was sent before the switch-off
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(server.Active());
}

// The scan server's network thread switches off while the window thread is
// busy elsewhere: the port is free as soon as the switch returns, and nothing
// sent before or after reaches the handler once the window thread runs again.
TEST(UdpServer, SwitchedOffFromAnotherThreadFreesThePortAtOnce)
{
    std::vector<QByteArray> got;
    TIdUDPServer server(
        0, [&](const QByteArray &data, const std::string &, quint16) { got.push_back(data); });
    ASSERT_TRUE(server.SetActive(true));
    const quint16 port = server.BoundPort();
    ActiveClient client;
    ASSERT_TRUE(client.SendBuffer(Loopback, port, "first"));
    ASSERT_TRUE(Eventually([&] { return got.size() == 1; }));

    ASSERT_TRUE(client.SendBuffer(Loopback, port, "unread"));
    std::thread([&] { server.SetActive(false); }).join(); // no event loop turn meanwhile
    EXPECT_FALSE(server.Active());
    TIdUDPServer next(port, nullptr);
    EXPECT_TRUE(next.SetActive(true)) << next.LastError();
    next.SetActive(false);
    EXPECT_EQ(got.size(), 1u);

    // "again" is sent after "unread": once it is in, "unread" would be too.
    server.SetDefaultPort(port);
    ASSERT_TRUE(server.SetActive(true)) << server.LastError();
    ASSERT_TRUE(client.SendBuffer(Loopback, port, "again"));
    ASSERT_TRUE(Eventually([&] { return got.size() >= 2; }));
    ProcessPendingEvents();
    EXPECT_EQ(got, (std::vector<QByteArray>{"first", "again"}));
}

// Datagrams are read on the window thread itself; a flood of them still
// leaves the window its other events.
TEST(UdpServer, AFloodLeavesTheWindowThreadItsOtherEvents)
{
    RecordingServer server;
    Flood flood(server.Port());
    ASSERT_TRUE(Eventually([&] { return server.Got().size() >= 100; }));
    bool ran = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(Eventually([&] { return ran; }));
    QTimer later;
    bool fired = false;
    QObject::connect(&later, &QTimer::timeout, [&] { fired = true; });
    later.start(1);
    EXPECT_TRUE(Eventually([&] { return fired; }));
}

TEST(UdpClient, SendsOnlyWhileActiveAndReportsFailures)
{
    RecordingServer server;
    TIdUDPClient client(Loopback, server.Port() + 65536 * 3); // cut to the server's port
    EXPECT_FALSE(client.SendBuffer("early"));
    EXPECT_NE(client.LastError().find("not active"), std::string::npos) << client.LastError();

    ASSERT_TRUE(client.SetActive(true));
    const quint16 firstPort = client.LocalPort();
    EXPECT_NE(firstPort, 0);
    EXPECT_FALSE(client.SendBuffer("", 395, "probe"));
    EXPECT_NE(client.LastError().find("No host given"), std::string::npos) << client.LastError();
    ASSERT_TRUE(client.SendBuffer("reply"));
    ASSERT_TRUE(client.SendBuffer("end"));
    ASSERT_TRUE(server.WaitForEnd());
    EXPECT_EQ(server.Got()[0].data, "reply");

    ASSERT_TRUE(client.SetActive(false));
    EXPECT_EQ(client.LocalPort(), 0);
    EXPECT_FALSE(client.SendBuffer("late"));
}

TEST(UdpClient, BroadcastNeedsTheOption)
{
    // The loopback network's broadcast address keeps the test on this machine.
    const std::string broadcast = "127.255.255.255";
    RecordingServer server;
    TIdUDPClient client(broadcast, server.Port());
    ASSERT_TRUE(client.SetActive(true));
    EXPECT_FALSE(client.SendBuffer("probe"));
    EXPECT_NE(client.LastError().find("Permission denied"), std::string::npos)
        << client.LastError();

    ASSERT_TRUE(client.SetBroadcastEnabled(true));
    EXPECT_TRUE(client.BroadcastEnabled());
    if (!client.SendBuffer("probe"))
        GTEST_SKIP() << "no broadcast on this machine: " << client.LastError();

    ASSERT_TRUE(client.SetBroadcastEnabled(false));
    EXPECT_FALSE(client.SendBuffer("probe")) << "the option is cleared again";

    // A fresh socket takes the setting made while off.
    ASSERT_TRUE(client.SetActive(false));
    client.SetBroadcastEnabled(true);
    ASSERT_TRUE(client.SetActive(true));
    EXPECT_TRUE(client.SendBuffer("probe")) << client.LastError();
}

} // namespace
