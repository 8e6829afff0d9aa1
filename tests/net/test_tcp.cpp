/*
 * Runs the TCP client and server against each other over loopback, then the server against raw
 * sockets that stall, send half a line or close early. Handlers run on the server's threads while
 * the test body plays the peer, so the two sides meet through Counter, atomics and Eventually.
 * Reading until the connection closes is the usual way to learn that a handler has finished. The
 * first tests let the handler run as soon as a connection has a thread; the fixtures further down
 * set a first-line limit, under which the server gathers the line itself before it calls the
 * handler.
 */
#include "platform/net/tcpclient.h"
#include "platform/net/tcpserver.h"
#include "tests/net/nettestsupport.h"

#include <QBuffer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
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
using testsupport::Eventually;

namespace {

// A server on a port of the system's choosing.
class LoopbackServer
{
public:
    // Port 0 asks the system for a free port. The constructor throws if listening fails, so a test
    // does not go on with a dead server. Whatever the handler captures by reference must be
    // declared before this object, because destroying it is what ends the handlers.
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
    // The port in the address stays 0, so the system picks one, and binding to INADDR_ANY holds it
    // on all local IPv4 addresses. The port is held only as long as the returned descriptor lives.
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
    // The sink keeps a reference, so into must outlive the read that uses it.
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
    // The port is the configured number modulo 65536: 197003 - 3 * 65536 = 395, while 65536 itself
    // becomes 0.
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
    // The limit applies to the bytes before the LF, a CR included. MaxLineLength - 1 characters
    // and a CR therefore just fit, while MaxLineLength characters and a CR are one too many,
    // although the line without its CR would fit.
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
        // The handler returns right after writing, which closes the connection; the cases without
        // an LF depend on that to end the read.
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
    // All of this can arrive in one piece, so a ReadLn that threw away what it had received beyond
    // its LF would lose the following line or part of the image bytes.
    LoopbackServer server(
        [](TIdTCPConnection &connection) { connection.Write("TRANS\r\nWAIT\nimage bytes\n\r\n"); });
    TIdTCPClient client = server.Connect();
    EXPECT_EQ(client.ReadLn(), "TRANS");
    EXPECT_EQ(client.ReadLn(), "WAIT");
    std::string rest;
    client.ReadUntilClose(Collect(rest));
    // The line endings in the rest come through untouched, since ReadUntilClose does not treat
    // them as lines.
    EXPECT_EQ(rest, "image bytes\n\r\n");
}

TEST(TcpServer, ServesALineExchangeAndClosesAfterTheHandler)
{
    // The handler sets both strings before it replies, and the test looks at them only after the
    // reply and the close have arrived.
    std::string request;
    std::string peer;
    LoopbackServer server([&](TIdTCPConnection &connection) {
        peer = connection.PeerIP();
        request = connection.ReadLn();
        connection.WriteLn("OK;Scanner room 2");
    });
    TIdTCPClient client = server.Connect();
    client.WriteLn("getpar");
    // The handler leaves these bytes unread. Closing a socket with unread input makes Linux send a
    // reset, which can cost the peer its reply, yet the reply has to arrive whole.
    client.Write("ignored after the line");
    std::string reply;
    client.ReadUntilClose(Collect(reply));
    EXPECT_EQ(reply, "OK;Scanner room 2\r\n");
    EXPECT_EQ(request, "getpar");
    EXPECT_EQ(peer, "127.0.0.1");
}

TEST(TcpServer, AFailingRequestClosesWithoutReplyAndTheServerGoesOn)
{
    // ReadLn throws on the overlong line and the handler does not catch it, so the exception
    // reaches the server, which must close this one connection and carry on.
    LoopbackServer server([](TIdTCPConnection &connection) {
        const std::string line = connection.ReadLn();
        connection.WriteLn("OK;" + line);
    });
    {
        TIdTCPClient client = server.Connect();
        client.Write(std::string(TIdTCPConnection::MaxLineLength + 1, 'a'));
        std::uint64_t received = 0;
        // The peer sees an ordinary end of stream with no bytes, not an error.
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
    // With handlers run one after another, the first would wait here until the guard passed and
    // then answer "alone".
    LoopbackServer server([&](TIdTCPConnection &connection) {
        inside.Raise();
        // Goes on only once every handler is inside at the same time.
        connection.WriteLn(inside.WaitFor(connections) ? "together" : "alone");
    });
    std::vector<TIdTCPClient> clients;
    // All clients connect before the first read: no handler answers until the fourth is inside, so
    // reading earlier would only wait for the guard.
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
        // Raises most to now unless it is already that high. A failed exchange reloads seen: if
        // now is 2 and another thread has just stored 2, seen becomes 2 and the loop ends.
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
    // Nothing has been sent yet, so the two handlers counted here are blocked in ReadLn and occupy
    // both threads while three clients wait.
    ASSERT_TRUE(started.WaitFor(2));
    // Every client is served in the end, never more than two at once.
    for (TIdTCPClient &client : clients) {
        // Clients are released in the order they connected. If waiting connections were taken in
        // another order, both threads could hold clients that have not been told to go, and this
        // read would hang.
        client.WriteLn("go");
        EXPECT_EQ(client.ReadLn(), "done");
    }
    EXPECT_EQ(started.Value(), 5);
    // Exactly 2 says two things: the bound held, and two handlers did run side by side.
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

    // Returns only after the handler's thread has been joined, so the flags below are checked at
    // once, without Eventually.
    ASSERT_TRUE(server.Server().SetActive(false));
    EXPECT_TRUE(handlerEnded);
    EXPECT_TRUE(readFailed);
    EXPECT_FALSE(server.Server().Active());
    // The client is told of the close by an end of stream, with no stray bytes before it.
    EXPECT_EQ(client.ReadUntilClose([](QByteArrayView) {}), 0u);

    // A server that was switched off can be switched on again. The port may differ, which is why
    // Connect asks for it anew.
    ASSERT_TRUE(server.Server().SetActive(true)) << server.Server().LastError();
    TIdTCPClient again = server.Connect();
    again.WriteLn("line");
    EXPECT_TRUE(reading.WaitFor(2));
}

TEST(TcpServer, DestructionSwitchesOff)
{
    std::atomic<bool> handlerEnded{false};
    Counter reading;
    // Declared outside the block so that the connection is still open when the server is
    // destroyed; only the server's end can then break off the blocked ReadLn.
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
    // Held in an optional so that the port can be given up in the middle of the test.
    std::optional<SocketFd> holder = HoldPort(SOCK_STREAM, true);
    const quint16 port = PortOf(*holder);
    TIdTCPServer server(port, [](TIdTCPConnection &connection) { connection.WriteLn("OK"); });

    EXPECT_FALSE(server.SetActive(true));
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.LastError(),
              "Cannot listen on TCP port " + std::to_string(port) + ": Address already in use");

    // Closes the listening socket. It never had a connection, so the port is free again at once.
    holder.reset();
    ASSERT_TRUE(server.SetActive(true)) << server.LastError();
    EXPECT_EQ(server.BoundPort(), port);
    TIdTCPClient client;
    client.Connect(Loopback, port);
    EXPECT_EQ(client.ReadLn(), "OK");
}

TEST(TcpTransfer, ALargeWriteArrivesWholeInChunks)
{
    // Far more than a socket normally buffers, so Write has to cope with the kernel taking only
    // part of the data at a time.
    constexpr std::size_t size = 20 * 1024 * 1024;
    std::string image(size, '\0');
    // i * 7 alone repeats every 256 bytes and would hide a lost or repeated block. The second term
    // shifts the pattern: bytes 0 and 4096 would both be 0, but with it byte 4096 is 1.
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
        // The bounds check comes first because compare throws once offset lies beyond the end of
        // the string. After one mismatch same stays false.
        same = same && offset + length <= size &&
               image.compare(offset, length, chunk.data(), length) == 0;
        offset += length;
        ++chunks;
        largest = std::max(largest, length);
    });
    EXPECT_EQ(total, size);
    EXPECT_EQ(offset, size);
    EXPECT_TRUE(same);
    // More than one chunk, and none as large as the image, shows that the data is handed on as it
    // arrives and not collected first.
    EXPECT_GT(chunks, 1u);
    EXPECT_LT(largest, size);
}

TEST(TcpTransfer, ReadUntilCloseWritesIntoADevice)
{
    // 300004 bytes, including some above 0x7F, so both the count and the content of what is stored
    // can be checked.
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
    // Atomic because the client's callback raises it while the handler reads it on a server
    // thread.
    std::atomic<int> calls{0};
    LoopbackServer server([&](TIdTCPConnection &connection) {
        // Answers only once the client has shown it waits in steps.
        EXPECT_TRUE(Eventually([&] { return calls >= 3; }));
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
    // The handler keeps the connection open and silent, so the limit is the only thing that can
    // end the read below.
    LoopbackServer server([&](TIdTCPConnection &) { done.WaitFor(1); });
    TIdTCPClient client = server.Connect();
    Waits waits;
    waits.limit = std::chrono::milliseconds(100);
    EXPECT_THROW(client.ReadLn(waits), NetError);
    // Lets the handler return before the server is destroyed; otherwise the destructor would have
    // to wait for the handler's guard.
    done.Raise();
}

TEST(TcpClient, FailuresAreClearErrors)
{
    // Keeping the port bound stops anyone else from listening on it, so the refusal is certain for
    // as long as this descriptor lives.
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
        // A failed Connect leaves the client unconnected, and reading or writing then reports an
        // error too.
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
    // The first write after the close can still succeed, because the kernel merely buffers it; the
    // error shows once the peer's reset has arrived. Hence up to 100 writes of 64 KiB. An
    // unsuppressed SIGPIPE would end the whole test program.
    EXPECT_THROW(
        {
            for (int i = 0; i < 100; ++i)
                client.Write(std::string(65536, 'x'));
        },
        NetError);
}

} // namespace

namespace {

// A raw loopback socket, for peers that misbehave in ways a client would not.
SocketFd RawConnect(quint16 port)
{
    SocketFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd.Valid() ||
        ::connect(fd.Get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect");
    return fd;
}

// True once the server has closed fd (end of stream or a reset), reading
// whatever came first into got.
bool ClosedByServer(const SocketFd &fd, std::string *got = nullptr)
{
    char buffer[4096];
    for (;;) {
        // Blocks while the connection is open and silent. 0 is an end of stream and -1 covers a
        // reset, which is likely when the server closed with input unread.
        const ssize_t n = ::recv(fd.Get(), buffer, sizeof buffer, 0);
        if (n > 0 && got != nullptr)
            got->append(buffer, static_cast<std::size_t>(n));
        if (n <= 0)
            return true;
    }
}

std::size_t OpenDescriptors()
{
    std::size_t count = 0;
    // The iterator holds a descriptor of its own and counts it as well, so results are good for
    // comparing with each other, not as absolute numbers.
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// A server that waits for each first line, with a small bound on serving threads.
class LineFirstServer : public ::testing::Test
{
protected:
    void Start(std::chrono::milliseconds limit, std::size_t threads = 2)
    {
        // The settings are made before the switch-on. Port 0 gives each start a port of the
        // system's choosing, which is why callers ask BoundPort for it.
        server.SetDefaultPort(0);
        server.SetFirstLineLimit(limit);
        server.SetMaxConnections(threads);
        server.SetOnExecute([this](TIdTCPConnection &connection) {
            // Raised before the line is read, so handled counts entries into the handler. A peer
            // turned away before its line was whole must leave it unchanged.
            handled.Raise();
            const std::string line = connection.ReadLn();
            connection.WriteLn("OK;" + line);
        });
        ASSERT_TRUE(server.SetActive(true)) << server.LastError();
    }
    std::string Ask(const std::string &line)
    {
        TIdTCPClient client;
        client.Connect(Loopback, server.BoundPort());
        client.WriteLn(line);
        std::string reply;
        // Returns once the server has closed, so the result includes the CR LF and would also show
        // anything sent after the first reply.
        client.ReadUntilClose(Collect(reply));
        return reply;
    }
    // Declared before server and so destroyed after it, since handlers raise it until the server
    // has ended.
    Counter handled;
    TIdTCPServer server;
};

TEST_F(LineFirstServer, SilentPeersHoldNoServingThread)
{
    // 30 seconds is far longer than the test should take, so no silent peer is dropped for being
    // late.
    Start(std::chrono::seconds(30));
    std::vector<SocketFd> idle;
    for (int i = 0; i < 200; ++i)
        idle.push_back(RawConnect(server.BoundPort()));
    // A connect succeeds before the server has accepted, so the test waits until the server itself
    // counts all 200.
    ASSERT_TRUE(Eventually([&] { return server.CurrentLoad().waitingForLine == 200; }));
    // Two serving threads at most, and every silent peer still connected.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Ask("GETPAR"), "OK;GETPAR\r\n");
    EXPECT_EQ(handled.Value(), 5);
    EXPECT_EQ(server.CurrentLoad().waitingForLine, 200u);
    EXPECT_LE(server.CurrentLoad().threads, 2u);
}

TEST_F(LineFirstServer, TheLimitCountsFromTheAcceptForTheWholeLine)
{
    Start(std::chrono::milliseconds(300));
    // One byte each 50 ms: the line would take a second, each gap is short.
    std::vector<SocketFd> slow;
    for (int i = 0; i < 20; ++i)
        slow.push_back(RawConnect(server.BoundPort()));
    ASSERT_TRUE(Eventually([&] { return server.CurrentLoad().waitingForLine == 20; }));
    std::size_t sent = 0;
    // With a limit of 300 ms the peers should be gone after about six rounds of 50 ms. A limit
    // that started again at each byte would never expire, and the loop would stop at 40.
    while (server.CurrentLoad().waitingForLine > 0 && sent < 40) {
        // The server may already have dropped some of these peers; MSG_NOSIGNAL turns the
        // resulting SIGPIPE into an error that is ignored.
        for (const SocketFd &fd : slow)
            (void)!::send(fd.Get(), "G", 1, MSG_NOSIGNAL);
        ++sent;
        EXPECT_EQ(Ask("GETPAR"), "OK;GETPAR\r\n"); // good peers are served meanwhile
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_LT(sent, 40u) << "the slow peers were never dropped";
    EXPECT_GE(sent, 2u) << "dropped before the limit";
    for (const SocketFd &fd : slow) {
        std::string got;
        EXPECT_TRUE(ClosedByServer(fd, &got));
        EXPECT_EQ(got, "") << "no reply to a late line";
    }
    // One good request was made per round, so any difference would mean that a slow peer had
    // reached the handler.
    EXPECT_EQ(handled.Value(), static_cast<int>(sent));
}

// What the reader does with each kind of first line: the handler runs only
// for a whole one, and then finds it (and what followed it) at once.
TEST_F(LineFirstServer, OnlyAWholeFirstLineReachesTheHandler)
{
    Start(std::chrono::seconds(30));
    const std::string limit(TIdTCPConnection::MaxLineLength, 'x');
    const struct
    {
        const char *name;
        std::string sent;
        bool closeAfter;
        std::string reply;
    } cases[] = {
        {"a line", "GETPAR\r\n", false, "OK;GETPAR\r\n"},
        {"a line and more", "GETPAR\nSTARTTRANS\n", false, "OK;GETPAR\r\n"},
        {"the longest line", limit + "\n", false, "OK;" + limit + "\r\n"},
        {"a line and a half-close", "GETPAR\n", true, "OK;GETPAR\r\n"},
        {"one byte too long", limit + "x\n", false, ""},
        {"a megabyte", std::string(1 << 20, 'A'), false, ""},
        {"closed before the LF", "GETPAR", true, ""},
        {"closed at once", "", true, ""},
    };
    int whole = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SocketFd fd = RawConnect(server.BoundPort());
        // The server may close while a long line is still going out.
        (void)!::send(fd.Get(), c.sent.data(), c.sent.size(), MSG_NOSIGNAL);
        // Shuts down only the sending side: the server sees the end of the input, while a reply
        // can still come back.
        if (c.closeAfter)
            ::shutdown(fd.Get(), SHUT_WR);
        std::string got;
        EXPECT_TRUE(ClosedByServer(fd, &got));
        EXPECT_EQ(got, c.reply);
        // Expects one more handler run for a case with a reply and none for the others, checked
        // after each case so that a stray run is blamed on the right one.
        whole += c.reply.empty() ? 0 : 1;
        EXPECT_EQ(handled.Value(), whole);
    }
}

TEST_F(LineFirstServer, FinishedConnectionsGiveBackThreadsAndDescriptorsByThemselves)
{
    Start(std::chrono::seconds(30), 8);
    // Taken after Start, so the server's own permanent descriptors are part of the figure to
    // return to.
    const std::size_t before = OpenDescriptors();
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i)
        clients.emplace_back([this] {
            // Eight clients with 20 requests each make the 160 handler runs checked below.
            for (int j = 0; j < 20; ++j)
                EXPECT_EQ(Ask("GETIMAGE;0"), "OK;GETIMAGE;0\r\n");
        });
    for (std::thread &client : clients)
        client.join();
    EXPECT_EQ(handled.Value(), 160);
    EXPECT_LE(server.CurrentLoad().threads, 8u);
    // No further peer comes: the server lets go on its own.
    EXPECT_TRUE(Eventually([&] { return OpenDescriptors() == before; }));
    // Idle threads are not kept for good either: with nothing left to serve, the count falls to
    // zero.
    EXPECT_TRUE(Eventually([&] { return server.CurrentLoad().threads == 0; }));
    const auto load = server.CurrentLoad();
    EXPECT_EQ(load.waitingForLine + load.queued + load.serving, 0u);
}

TEST_F(LineFirstServer, ServingThreadsAreReused)
{
    std::mutex mutex;
    std::set<std::thread::id> seen;
    // Set up here and not through Start because the handler has to record which thread it runs on.
    server.SetDefaultPort(0);
    server.SetFirstLineLimit(std::chrono::seconds(30));
    server.SetOnExecute([&](TIdTCPConnection &connection) {
        {
            const std::lock_guard lock(mutex);
            seen.insert(std::this_thread::get_id());
        }
        connection.WriteLn(connection.ReadLn());
    });
    ASSERT_TRUE(server.SetActive(true)) << server.LastError();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Ask("GETPAR"), "GETPAR\r\n");
    // A thread that has just closed may not be waiting yet when the next
    // request comes; no more than that.
    EXPECT_LE(seen.size(), 2u) << "one request after the other needs one thread";
}

TEST_F(LineFirstServer, SwitchingOffClosesWaitingPeersAndTheServerStartsAgain)
{
    Start(std::chrono::seconds(30));
    std::vector<SocketFd> idle;
    for (int i = 0; i < 10; ++i)
        idle.push_back(RawConnect(server.BoundPort()));
    ASSERT_TRUE(Eventually([&] { return server.CurrentLoad().waitingForLine == 10; }));
    ASSERT_TRUE(server.SetActive(false));
    // Returns only when the server has closed the peer, so a connection left open would hang the
    // test here.
    for (const SocketFd &fd : idle)
        EXPECT_TRUE(ClosedByServer(fd));
    EXPECT_EQ(server.CurrentLoad().waitingForLine, 0u);
    ASSERT_TRUE(server.SetActive(true)) << server.LastError();
    EXPECT_EQ(Ask("GETPAR"), "OK;GETPAR\r\n");
}

// A line of HOLD keeps its handler until release is raised or the server
// closes the connection; any other line is answered at once.
class HoldingServer : public LineFirstServer
{
protected:
    void StartHolding(std::chrono::milliseconds limit, std::size_t threads)
    {
        server.SetDefaultPort(0);
        server.SetFirstLineLimit(limit);
        server.SetMaxConnections(threads);
        server.SetOnExecute([this](TIdTCPConnection &connection) {
            const std::string line = connection.ReadLn();
            // Raised after the line has been read, unlike in Start, so waiting on handled means
            // that the handler knows whether it is to hold.
            handled.Raise();
            if (line == "HOLD") {
                // Wakes on the release, or fails at once when the server closes.
                while (!connection.Closed() && release.Value() == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // A close and a release both end the loop. After a close there is nobody to
                // answer, so the handler leaves without writing, but it still counts as ended.
                if (connection.Closed()) {
                    ended.Raise();
                    return;
                }
            }
            connection.WriteLn("OK;" + line);
            ended.Raise();
        });
        ASSERT_TRUE(server.SetActive(true)) << server.LastError();
    }
    SocketFd Send(const std::string &line)
    {
        // The caller must keep the returned descriptor, as dropping it closes the connection.
        SocketFd fd = RawConnect(server.BoundPort());
        const std::string sent = line + "\r\n";
        (void)!::send(fd.Get(), sent.data(), sent.size(), MSG_NOSIGNAL);
        return fd;
    }

    Counter release, ended;
};

// The thread that found a line serves it; when that uses up the bound, the
// server still accepts, gathers lines, queues them and drops late peers.
TEST_F(HoldingServer, WithEveryThreadServingTheServerStillAcceptsAndDropsLatePeers)
{
    // One thread and a short limit: the held connection outlasts the 300 ms without being dropped,
    // because the limit covers only the wait for the first line.
    StartHolding(std::chrono::milliseconds(300), 1);
    const SocketFd held = Send("HOLD");
    ASSERT_TRUE(handled.WaitFor(1));
    const SocketFd silent = RawConnect(server.BoundPort());
    EXPECT_TRUE(Eventually([&] { return server.CurrentLoad().waitingForLine == 1; }));
    EXPECT_TRUE(Eventually([&] { return server.CurrentLoad().waitingForLine == 0; }))
        << "a late peer is dropped while the only serving thread is busy";
    std::string got;
    EXPECT_TRUE(ClosedByServer(silent, &got));
    EXPECT_EQ(got, "");

    // A whole line with no thread free to serve it: it moves on to queued, where it no longer
    // counts as waiting for its line.
    const SocketFd queued = Send("GETPAR");
    EXPECT_TRUE(Eventually([&] { return server.CurrentLoad().queued == 1; }));
    const auto load = server.CurrentLoad();
    EXPECT_EQ(load.serving, 1u);
    EXPECT_LE(load.threads, 1u);
    EXPECT_EQ(handled.Value(), 1);

    // The count stays raised, so the held handler answers and its thread goes on to the queued
    // line.
    release.Raise();
    std::string reply;
    EXPECT_TRUE(ClosedByServer(held, &reply));
    EXPECT_EQ(reply, "OK;HOLD\r\n");
    reply.clear();
    EXPECT_TRUE(ClosedByServer(queued, &reply));
    EXPECT_EQ(reply, "OK;GETPAR\r\n");
    EXPECT_EQ(handled.Value(), 2);
}

// Switching off while handlers run, a line waits for a thread and peers wait
// for their line: every handler ends, every peer is closed, no thread is left,
// and the server starts again.
TEST_F(HoldingServer, SwitchingOffWhileServingEndsEveryHandlerAndClosesEveryPeer)
{
    // Brings about all three states at once: two lines being served, a third queued behind them,
    // and five peers without a line.
    StartHolding(std::chrono::seconds(30), 2);
    std::vector<SocketFd> peers;
    peers.push_back(Send("HOLD"));
    peers.push_back(Send("HOLD"));
    ASSERT_TRUE(handled.WaitFor(2));
    peers.push_back(Send("HOLD"));
    ASSERT_TRUE(Eventually([&] { return server.CurrentLoad().queued == 1; }));
    for (int i = 0; i < 5; ++i)
        peers.push_back(RawConnect(server.BoundPort()));
    ASSERT_TRUE(Eventually([&] { return server.CurrentLoad().waitingForLine == 5; }));

    ASSERT_TRUE(server.SetActive(false));
    // release was not raised, so both handlers can only have ended by noticing that their
    // connections were closed.
    EXPECT_EQ(ended.Value(), 2);
    EXPECT_EQ(handled.Value(), 2) << "the queued line is not served after the switch-off";
    for (const SocketFd &fd : peers) {
        std::string got;
        EXPECT_TRUE(ClosedByServer(fd, &got));
        // Empty for the held peers too, since their handlers return without writing after a close.
        EXPECT_EQ(got, "");
    }
    const auto load = server.CurrentLoad();
    EXPECT_EQ(load.waitingForLine + load.queued + load.serving + load.threads, 0u);

    ASSERT_TRUE(server.SetActive(true)) << server.LastError();
    EXPECT_EQ(Ask("GETPAR"), "OK;GETPAR\r\n");
}

// Lowers the process's descriptor limit for one scope.
class DescriptorLimit
{
public:
    // Lowers only the soft limit. The hard one stays as it was, so the destructor can raise the
    // soft limit again without special rights. Descriptors already open are not affected.
    explicit DescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    // A copy would restore the limit at its own end, while the original scope still counted on the
    // lower one.
    DescriptorLimit(const DescriptorLimit &) = delete;
    DescriptorLimit &operator=(const DescriptorLimit &) = delete;

private:
    rlimit saved_{};
};

// Out of descriptors, the peer that has waited longest for its line makes
// room for the newcomer; the others stay connected.
TEST_F(LineFirstServer, OutOfDescriptorsThePeerWaitingLongestMakesRoom)
{
    Start(std::chrono::seconds(30));
    SocketFd good(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); // made while there is room
    ASSERT_TRUE(good.Valid());
    int highest = 0;
    // The limit bounds descriptor numbers, not how many are open, so the highest number in use is
    // what matters.
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    constexpr int peers = 20;
    // If the highest is 12, the limit becomes 53 and numbers 13 to 52 remain, which is 40 slots
    // for 20 peers. Gaps below the highest may add more, so the ballast takes up whatever is free.
    const DescriptorLimit limit(static_cast<rlim_t>(highest + 1 + 2 * peers));
    // Every slot taken, then room made for exactly the silent peers, each of
    // which takes two: its own and the server's.
    std::vector<SocketFd> ballast;
    for (;;) {
        SocketFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!fd.Valid())
            break;
        ballast.push_back(std::move(fd));
    }
    ASSERT_GE(ballast.size(), 2u * peers);
    // Closes the last 40 files, leaving exactly 40 free slots.
    ballast.resize(ballast.size() - 2 * peers);
    std::vector<SocketFd> silent;
    for (int i = 0; i < peers; ++i) {
        silent.push_back(RawConnect(server.BoundPort()));
        // Waiting after each connect fixes the order in which the server took the peers, so
        // silent.front() is known to have waited longest.
        ASSERT_TRUE(Eventually([&] {
            return server.CurrentLoad().waitingForLine == static_cast<std::size_t>(i + 1);
        }));
    }

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.BoundPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the handshake by itself, so this succeeds even though the server has no
    // descriptor left to accept with. good was opened earlier and needs no new one here.
    ASSERT_EQ(::connect(good.Get(), reinterpret_cast<const sockaddr *>(&address), sizeof address),
              0);
    (void)!::send(good.Get(), "GETPAR\n", 7, MSG_NOSIGNAL);
    std::string reply;
    EXPECT_TRUE(ClosedByServer(good, &reply));
    EXPECT_EQ(reply, "OK;GETPAR\r\n");
    // One silent peer was given up, and the newcomer has been served and closed, so 19 remain.
    EXPECT_EQ(server.CurrentLoad().waitingForLine, static_cast<std::size_t>(peers - 1));
    char byte = 0;
    // Without blocking, 0 means that the stream has ended, while an open connection with nothing
    // to read gives -1, as expected of the others.
    EXPECT_EQ(::recv(silent.front().Get(), &byte, 1, MSG_DONTWAIT), 0) << "closed by the server";
    for (std::size_t i = 1; i < silent.size(); ++i)
        EXPECT_EQ(::recv(silent[i].Get(), &byte, 1, MSG_DONTWAIT), -1) << "peer " << i;
}

} // namespace
