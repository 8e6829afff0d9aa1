#include "nettestsupport.h"
#include "tcpclient.h"
#include "tcpserver.h"

#include <QBuffer>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

using nettest::Counter;
using nettest::Loopback;
using platform::NetError;
using platform::SocketFd;
using platform::TIdTCPClient;
using platform::TIdTCPConnection;
using platform::TIdTCPServer;
using platform::Waits;
using platform::WirePort;

namespace {

// A server on a port of the system's choosing.
class LoopbackServer
{
public:
    explicit LoopbackServer(TIdTCPServer::Handler handler) : server_(0, std::move(handler))
    {
        if (!server_.SetActive(true))
            throw std::runtime_error(server_.LastError());
    }
    TIdTCPServer &Server() { return server_; }
    quint16 Port() const { return server_.BoundPort(); }
    TIdTCPClient Connect() const
    {
        TIdTCPClient client;
        client.Connect(Loopback, Port());
        return client;
    }

private:
    TIdTCPServer server_;
};

// A socket holding a loopback port, listening or not.
SocketFd HoldPort(int type, bool listen)
{
    SocketFd fd(::socket(AF_INET, type, 0));
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0 ||
        (listen && ::listen(fd.Get(), 1) != 0))
        throw std::runtime_error("cannot hold a port");
    return fd;
}

// A sink that appends every chunk to into.
TIdTCPConnection::ChunkSink Collect(std::string &into)
{
    return [&into](QByteArrayView chunk) {
        into.append(chunk.data(), static_cast<std::size_t>(chunk.size()));
    };
}

quint16 PortOf(const SocketFd &fd)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(fd.Get(), reinterpret_cast<sockaddr *>(&local), &length);
    return ntohs(local.sin_port);
}

TEST(WirePort, KeepsTheLowSixteenBits)
{
    const struct
    {
        int configured;
        quint16 wire;
    } cases[] = {{197003, 395}, {197004, 396}, {65535, 65535}, {65536, 0}, {0, 0}, {395, 395}};
    for (const auto &c : cases)
        EXPECT_EQ(WirePort(c.configured), c.wire) << c.configured;
}

// The peer sends raw bytes and closes; the first ReadLn gives a line or fails.
TEST(ReadLn, LineRules)
{
    const std::string limit(TIdTCPConnection::MaxLineLength, 'x');
    const struct
    {
        const char *name;
        std::string sent;
        std::optional<std::string> line; // none: ReadLn fails
    } cases[] = {
        {"LF ends a line", "GETPAR\n", "GETPAR"},
        {"CR before LF is dropped", "GETPAR\r\n", "GETPAR"},
        {"lone CR stays", "GET\rPAR\n", "GET\rPAR"},
        {"only the last CR goes", "GETPAR\r\r\n", "GETPAR\r"},
        {"empty line", "\n", ""},
        {"8-bit bytes pass unchanged", "\xe9\xff\x01\n", "\xe9\xff\x01"},
        {"longest line", limit + "\n", limit},
        {"longest line counts its CR", limit.substr(1) + "\r\n", limit.substr(1)},
        {"one byte too long", limit + "x\n", std::nullopt},
        {"CR makes it too long", limit + "\r\n", std::nullopt},
        {"too long without LF", limit + limit, std::nullopt},
        {"peer closes before LF", "GETPAR", std::nullopt},
        {"peer closes at once", "", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&](TIdTCPConnection &connection) { connection.Write(c.sent); });
        TIdTCPClient client = server.Connect();
        if (c.line) {
            EXPECT_EQ(client.ReadLn(), *c.line);
        } else {
            EXPECT_THROW(client.ReadLn(), NetError);
        }
    }
}

TEST(ReadLn, BytesAfterTheLfStayForTheNextRead)
{
    LoopbackServer server(
        [](TIdTCPConnection &connection) { connection.Write("TRANS\r\nWAIT\nimage bytes\n\r\n"); });
    TIdTCPClient client = server.Connect();
    EXPECT_EQ(client.ReadLn(), "TRANS");
    EXPECT_EQ(client.ReadLn(), "WAIT");
    std::string rest;
    client.ReadUntilClose(Collect(rest));
    EXPECT_EQ(rest, "image bytes\n\r\n");
}

TEST(TcpServer, ServesALineExchangeAndClosesAfterTheHandler)
{
    std::string request;
    std::string peer;
    LoopbackServer server([&](TIdTCPConnection &connection) {
        peer = connection.PeerIP();
        request = connection.ReadLn();
        connection.WriteLn("OK;Scanner room 2");
    });
    TIdTCPClient client = server.Connect();
    client.WriteLn("getpar");
    client.Write("ignored after the line");
    std::string reply;
    client.ReadUntilClose(Collect(reply));
    EXPECT_EQ(reply, "OK;Scanner room 2\r\n");
    EXPECT_EQ(request, "getpar");
    EXPECT_EQ(peer, "127.0.0.1");
}

TEST(TcpServer, AFailingRequestClosesWithoutReplyAndTheServerGoesOn)
{
    LoopbackServer server([](TIdTCPConnection &connection) {
        const std::string line = connection.ReadLn();
        connection.WriteLn("OK;" + line);
    });
    {
        TIdTCPClient client = server.Connect();
        client.Write(std::string(TIdTCPConnection::MaxLineLength + 1, 'a'));
        std::uint64_t received = 0;
        EXPECT_NO_THROW(received = client.ReadUntilClose([](QByteArrayView) {}));
        EXPECT_EQ(received, 0u);
    }
    TIdTCPClient client = server.Connect();
    client.WriteLn("GETPAR");
    EXPECT_EQ(client.ReadLn(), "OK;GETPAR");
}

TEST(TcpServer, EachConnectionRunsOnAThreadOfItsOwn)
{
    constexpr int connections = 4;
    Counter inside;
    LoopbackServer server([&](TIdTCPConnection &connection) {
        inside.Raise();
        // Goes on only once every handler is inside at the same time.
        connection.WriteLn(inside.WaitFor(connections) ? "together" : "alone");
    });
    std::vector<TIdTCPClient> clients;
    for (int i = 0; i < connections; ++i)
        clients.push_back(server.Connect());
    for (TIdTCPClient &client : clients)
        EXPECT_EQ(client.ReadLn(), "together");
}

TEST(TcpServer, ConnectionsBeyondTheBoundWaitForAFreeThread)
{
    Counter started;
    std::atomic<int> running{0}, most{0};
    TIdTCPServer server(0, [&](TIdTCPConnection &connection) {
        const int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        started.Raise();
        connection.ReadLn(); // held until its client sends a line
        --running;
        connection.WriteLn("done");
    });
    server.SetMaxConnections(2);
    ASSERT_TRUE(server.SetActive(true)) << server.LastError();

    std::vector<TIdTCPClient> clients(5);
    for (TIdTCPClient &client : clients)
        client.Connect(Loopback, server.BoundPort());
    ASSERT_TRUE(started.WaitFor(2));
    // Every client is served in the end, never more than two at once.
    for (TIdTCPClient &client : clients) {
        client.WriteLn("go");
        EXPECT_EQ(client.ReadLn(), "done");
    }
    EXPECT_EQ(started.Value(), 5);
    EXPECT_EQ(most.load(), 2);
}

TEST(TcpServer, SwitchingOffEndsAConnectionBlockedInReadLnAndJoinsItsThread)
{
    Counter reading;
    std::atomic<bool> readFailed{false};
    std::atomic<bool> handlerEnded{false};
    LoopbackServer server([&](TIdTCPConnection &connection) {
        reading.Raise();
        try {
            connection.ReadLn();
        } catch (const NetError &) {
            readFailed = true;
        }
        handlerEnded = true;
    });
    TIdTCPClient client = server.Connect();
    ASSERT_TRUE(reading.WaitFor(1));

    ASSERT_TRUE(server.Server().SetActive(false));
    EXPECT_TRUE(handlerEnded);
    EXPECT_TRUE(readFailed);
    EXPECT_FALSE(server.Server().Active());
    EXPECT_EQ(client.ReadUntilClose([](QByteArrayView) {}), 0u);

    ASSERT_TRUE(server.Server().SetActive(true)) << server.Server().LastError();
    TIdTCPClient again = server.Connect();
    again.WriteLn("line");
    EXPECT_TRUE(reading.WaitFor(2));
}

TEST(TcpServer, DestructionSwitchesOff)
{
    std::atomic<bool> handlerEnded{false};
    Counter reading;
    TIdTCPClient client;
    {
        LoopbackServer server([&](TIdTCPConnection &connection) {
            reading.Raise();
            EXPECT_THROW(connection.ReadLn(), NetError);
            handlerEnded = true;
        });
        client = server.Connect();
        ASSERT_TRUE(reading.WaitFor(1));
    }
    EXPECT_TRUE(handlerEnded);
}

TEST(TcpServer, ATakenPortIsAClearErrorAndTheServerCanBeSwitchedOnLater)
{
    std::optional<SocketFd> holder = HoldPort(SOCK_STREAM, true);
    const quint16 port = PortOf(*holder);
    TIdTCPServer server(port, [](TIdTCPConnection &connection) { connection.WriteLn("OK"); });

    EXPECT_FALSE(server.SetActive(true));
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.LastError(),
              "Cannot listen on TCP port " + std::to_string(port) + ": Address already in use");

    holder.reset();
    ASSERT_TRUE(server.SetActive(true)) << server.LastError();
    EXPECT_EQ(server.BoundPort(), port);
    TIdTCPClient client;
    client.Connect(Loopback, port);
    EXPECT_EQ(client.ReadLn(), "OK");
}

TEST(TcpTransfer, ALargeWriteArrivesWholeInChunks)
{
    constexpr std::size_t size = 20 * 1024 * 1024;
    std::string image(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
    LoopbackServer server([&](TIdTCPConnection &connection) {
        if (connection.ReadLn() == "STARTTRANS")
            connection.Write(image);
    });
    TIdTCPClient client = server.Connect();
    client.WriteLn("STARTTRANS");

    std::size_t offset = 0;
    std::size_t chunks = 0;
    std::size_t largest = 0;
    bool same = true;
    const std::uint64_t total = client.ReadUntilClose([&](QByteArrayView chunk) {
        const auto length = static_cast<std::size_t>(chunk.size());
        same = same && offset + length <= size &&
               image.compare(offset, length, chunk.data(), length) == 0;
        offset += length;
        ++chunks;
        largest = std::max(largest, length);
    });
    EXPECT_EQ(total, size);
    EXPECT_EQ(offset, size);
    EXPECT_TRUE(same);
    EXPECT_GT(chunks, 1u);
    EXPECT_LT(largest, size);
}

TEST(TcpTransfer, ReadUntilCloseWritesIntoADevice)
{
    const std::string image = "\xff\xd8" + std::string(300000, 'j') + "\xff\xd9";
    LoopbackServer server([&](TIdTCPConnection &connection) { connection.Write(image); });
    TIdTCPClient client = server.Connect();
    QBuffer file;
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(client.ReadUntilClose(file), image.size());
    EXPECT_EQ(file.data().toStdString(), image);

    TIdTCPClient second = server.Connect();
    QBuffer closed; // not open: storing fails
    EXPECT_THROW(second.ReadUntilClose(closed), NetError);
}

TEST(TcpClient, WaitsInShortStepsCallingBetweenWaits)
{
    std::atomic<int> calls{0};
    LoopbackServer server([&](TIdTCPConnection &connection) {
        // Answers only once the client has shown it waits in steps.
        const auto end = std::chrono::steady_clock::now() + nettest::HangGuard;
        while (calls < 3 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        connection.WriteLn("WAIT");
    });
    TIdTCPClient client;
    Waits waits;
    waits.betweenWaits = [&] { ++calls; };
    client.Connect(Loopback, server.Port(), waits);
    EXPECT_EQ(client.ReadLn(waits), "WAIT");
    EXPECT_GE(calls, 3);
}

TEST(TcpClient, ALimitEndsAWaitWithAnError)
{
    Counter done;
    LoopbackServer server([&](TIdTCPConnection &) { done.WaitFor(1); });
    TIdTCPClient client = server.Connect();
    Waits waits;
    waits.limit = std::chrono::milliseconds(100);
    EXPECT_THROW(client.ReadLn(waits), NetError);
    done.Raise();
}

TEST(TcpClient, FailuresAreClearErrors)
{
    const SocketFd bound = HoldPort(SOCK_STREAM, false); // bound, not listening: refuses
    const std::string refusedPort = std::to_string(PortOf(bound));
    const struct
    {
        const char *name;
        std::string host;
        int port;
        std::string message;
    } cases[] = {
        {"no host", "", 1, "No host given"},
        {"refused", Loopback, PortOf(bound),
         "Cannot connect to 127.0.0.1:" + refusedPort + ": Connection refused"},
        {"port cut to 16 bits", "localhost", PortOf(bound) + 65536,
         "Cannot connect to localhost:" + refusedPort + ": Connection refused"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TIdTCPClient client;
        try {
            client.Connect(c.host, c.port);
            ADD_FAILURE() << "connected";
        } catch (const NetError &error) {
            EXPECT_EQ(error.what(), c.message);
        }
        EXPECT_FALSE(client.Connected());
        EXPECT_THROW(client.ReadLn(), NetError);
        EXPECT_THROW(client.WriteLn("GETPAR"), NetError);
    }
}

TEST(TcpClient, WritingToAClosedPeerIsAnErrorNotASignal)
{
    LoopbackServer server([](TIdTCPConnection &) {});
    TIdTCPClient client = server.Connect();
    EXPECT_THROW(client.ReadLn(), NetError); // the server has closed
    EXPECT_THROW(
        {
            for (int i = 0; i < 100; ++i)
                client.Write(std::string(65536, 'x'));
        },
        NetError);
}

} // namespace
