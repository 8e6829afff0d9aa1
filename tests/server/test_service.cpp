#include "platform/jpeg/jpeg.h"
#include "platform/net/socketfd.h"
#include "platform/net/tcpclient.h"
#include "platform/net/tcpserver.h"
#include "platform/net/udpclient.h"
#include "platform/net/udpserver.h"
#include "tests/jpeg/jpegbytes.h"
#include "tests/server/formfixture.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <arpa/inet.h>
#include <filesystem>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace server;

using testsupport::Eventually;
using testsupport::ProcessPendingEvents;
using testsupport::ScopedEnv;

namespace {

constexpr const char *Loopback = "127.0.0.1";

// Runs a client exchange on a thread of its own while the window thread
// serves the server's calls, as it does in the program.
template<typename Fn> auto WhileServing(Fn fn)
{
    // The launch policy matters: a deferred call would run inside get on this very thread, and
    // nobody would serve the window meanwhile.
    auto result = std::async(std::launch::async, std::move(fn));
    EXPECT_TRUE(Eventually(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // Also passes on an exception thrown by fn, so a failed client shows up in the test.
    return result.get();
}

// A window whose servers are up, with its working files in a folder of the test's own. Tests that
// need a special start, such as a port already taken, fill in the settings and call Create
// themselves.
class Service : public FormFixture
{
protected:
    // A port of 0 lets the system pick a free one, so tests do not clash with other programs; the
    // real number is then asked of NetThread. The first value is the TCP port, and the third is
    // the port that discovery replies go to.
    void Start(const net::Ports &ports)
    {
        Store("Scanner", TestDevice);
        Store("Description", "Room 2");
        Store("AutoStart", "1");
        f = &Create(ports);
        ASSERT_TRUE(ServerRunning);
        // ServerRunning is already set when Create returns, but the listening sockets come up
        // later. Without this wait the port could be read too early.
        ASSERT_TRUE(Eventually([] { return NetThread != nullptr && NetThread->ServersActive(); }));
    }

    // Sends the bytes as they are and collects everything until the server closes, which marks the
    // end of a reply. Each exchange therefore uses a connection of its own.
    std::string Exchange(const std::string &bytes)
    {
        // Read here and copied into the lambda, so the client thread does not touch NetThread.
        const quint16 port = NetThread->TcpPort();
        return WhileServing([port, bytes] {
            platform::TIdTCPClient client;
            // Stands outside the try: a refused connection is an error of the test, not an empty
            // reply.
            client.Connect(Loopback, port);
            // Declared before the try so that bytes received ahead of a reset are still returned.
            std::string received;
            try {
                // A server that has had enough closes while a long line is still going out.
                client.Write(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
                client.ReadUntilClose([&](QByteArrayView chunk) {
                    received.append(chunk.data(), static_cast<std::size_t>(chunk.size()));
                });
            } catch (const platform::NetError &) {
                // a reset by the server counts as a close without reply
            }
            return received;
        });
    }
    std::string Request(const std::string &line) { return Exchange(line + "\r\n"); }

    QStringList LogSince(qsizetype before) const
    {
        return LogLines().mid(static_cast<int>(before));
    }

    // Declared before tempVar, which takes its path from it.
    QTemporaryDir temp;
    ScopedEnv tempVar{"TEMP", temp.path().toStdString()};
    TForm1 *f = nullptr;
};

// GETPAR answers what the window shows at that moment: the description as
// typed, with no restart of the service.
TEST_F(Service, ParametersFollowTheDescriptionAsItIsEdited)
{
    Start({0, 0, 0});
    // A search that may match only at position 0 is a test for the beginning of the text.
    ASSERT_EQ(Request("GETPAR").rfind("OK;Room 2 (", 0), 0u);
    for (const char *typed : {"Room 3", "", "Lab;2"}) {
        SCOPED_TRACE(typed);
        f->Edit1->setText(QString::fromLatin1(typed));
        // The description goes out unchanged, even empty or with the separator in it: Lab;2 gives
        // a reply that begins with OK;Lab;2 (Noname.
        EXPECT_EQ(Request("GETPAR").rfind(std::string("OK;") + typed + " (Noname", 0), 0u);
    }
}

TEST_F(Service, ARemoteScanFromParametersToPicture)
{
    Start({0, 0, 0});
    EXPECT_EQ(Request("GETPAR"), "OK;Room 2 (Noname frontend-tester);7.8740234375;7.8740234375;"
                                 "75#100#150#200#300#600#1200#\r\n");
    EXPECT_TRUE(LogLines().last().endsWith(QStringLiteral(" Getting scanner parameters127.0.0.1")));

    const std::string accepted = Request("STARTSCAN;100;0|0|1|1;sz");
    const auto match = QRegularExpression(QStringLiteral("^OK;(\\d+(\\.\\d+)?)\r\n$"))
                           .match(QString::fromStdString(accepted));
    ASSERT_TRUE(match.hasMatch()) << accepted;
    const std::string id = match.captured(1).toStdString();
    EXPECT_TRUE(f->Timer1->isActive()) << "the start is deferred";

    std::string answer;
    for (int polls = 0; polls < 500 && answer != "TRANS\r\n"; ++polls) {
        answer = Request("GETIMAGE;" + id);
        ASSERT_TRUE(answer == "WAIT\r\n" || answer == "TRANS\r\n") << answer;
        if (answer == "WAIT\r\n")
            QTest::qWait(20); // the scan goes on meanwhile
    }
    ASSERT_EQ(answer, "TRANS\r\n");
    EXPECT_FALSE(f->Timer2->isActive()) << "TRANS disarms the pickup time-out";

    const std::string picture = Request("STARTTRANS");
    const QByteArray jpeg(picture.data(), static_cast<qsizetype>(picture.size()));
    platform::TJPEGImage image;
    image.LoadFromBytes(jpeg);
    EXPECT_EQ(image.Width(), 100);
    EXPECT_EQ(image.Height(), 100);
    const qsizetype jfif = jpeg.indexOf(QByteArray("JFIF\0", 5));
    ASSERT_GE(jfif, 0);
    EXPECT_EQ(jpeg.mid(jfif + 7, 5), QByteArray("\x01\x00\x64\x00\x64", 5));
    EXPECT_FALSE(Job.Snapshot().busy);
    const QStringList log = LogLines();
    EXPECT_TRUE(
        log[log.size() - 2].endsWith(QStringLiteral(" Begin an image transfer...127.0.0.1")));
    EXPECT_TRUE(log.last().endsWith(QStringLiteral(" Image transfer is complete...127.0.0.1")));
}

TEST_F(Service, BadInputIsDroppedAndTheServerStaysAnswerable)
{
    Start({0, 0, 0});
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char &c : noise)
        c = static_cast<char>(random() & 0xFF);
    // A line end inside the noise would split it into several lines; without one it is a single
    // bad line.
    noise.erase(std::remove(noise.begin(), noise.end(), '\n'), noise.end());
    const std::string inputs[] = {
        noise + "\n",                     // random bytes: a bad line
        std::string(100, '\0') + "\n",    // NUL bytes: a bad line
        std::string(1 << 20, 'A') + "\n", // 1 MB: closed without a reply
    };
    for (const auto &input : inputs) {
        const std::string reply = Exchange(input);
        // Either outcome will do. The message gives only the length of the reply, as its content
        // may be unprintable.
        EXPECT_TRUE(reply.empty() || reply == "ERR;Bad params\r\n") << reply.size();
        // A good request after each bad one shows that the damage stayed within one connection.
        EXPECT_EQ(Request("GETPAR").rfind("OK;", 0), 0u);
    }
}

TEST_F(Service, APeerThatResetsDuringATransferLeavesTheJobReady)
{
    Start({0, 0, 0});
    const std::string path = temp.filePath(QStringLiteral("big.jpg")).toStdString();
    testsupport::WriteFile(path, std::string(8 << 20, 'x'));
    ASSERT_TRUE(
        Job.TryStart("100", "0|0|1|1", "SZ", QDateTime::currentDateTime(), Loopback, '.').id);
    Job.SetReady(path);
    const quint16 port = NetThread->TcpPort();
    WhileServing([port] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        const char request[] = "STARTTRANS\r\n";
        (void)!::write(fd, request, sizeof request - 1);
        char some[1024];
        (void)!::read(fd, some, sizeof some);
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
        return 0;
    });
    EXPECT_EQ(Request("GETPAR").rfind("OK;", 0), 0u);
    // Switching off waits for the connection threads: the transfer's has ended.
    f->ToolButton3->click();
    ASSERT_TRUE(Eventually([] { return !NetThread->ServersActive(); }));
    EXPECT_TRUE(Job.Snapshot().ready);
}

namespace {

// A second loopback address, so that the log tells its probes apart.
constexpr const char *OtherLoopback = "127.0.0.2";

bool SendFromOtherLoopback(quint16 port, const QByteArray &datagram)
{
    const platform::SocketFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, OtherLoopback, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return fd.Valid() && ::bind(fd.Get(), reinterpret_cast<sockaddr *>(&from), sizeof from) == 0 &&
           ::sendto(fd.Get(), datagram.constData(), static_cast<std::size_t>(datagram.size()), 0,
                    reinterpret_cast<sockaddr *>(&to),
                    sizeof to) == static_cast<ssize_t>(datagram.size());
}

// Gives a connected socket that the caller must close, or -1 on failure, in which case nothing is
// left open.
int RawConnect(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// For /proc/self/fd the count includes the descriptor opened for the listing itself. It is there
// in each call, so two counts can be compared.
std::size_t EntriesIn(const char *folder)
{
    std::size_t count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++count;
    }
    return count;
}

} // namespace

// More silent peers than the service has serving threads: a good client is
// still answered, and the silent ones stay connected meanwhile.
TEST_F(Service, SilentPeersDoNotStarveTheService)
{
    Start({0, 0, 0});
    const quint16 port = NetThread->TcpPort();
    std::vector<int> idle;
    for (std::size_t i = 0; i < 3 * net::MaxConnections; ++i)
        idle.push_back(RawConnect(port));
    // A peer that failed to connect would weaken the test, so all must be in before the good
    // client comes.
    EXPECT_EQ(std::count(idle.begin(), idle.end(), -1), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Request("GETPAR").rfind("OK;", 0), 0u);
    EXPECT_TRUE(LogLines().last().endsWith(QStringLiteral(" Getting scanner parameters127.0.0.1")));
    for (const int fd : idle) {
        char byte = 0;
        // With MSG_DONTWAIT an idle open connection gives -1 at once, while 0 would mean that the
        // server had closed it.
        EXPECT_EQ(::recv(fd, &byte, 1, MSG_DONTWAIT), -1) << "still held open, nothing sent";
        ::close(fd);
    }
}

// The peer resets right after its STARTSCAN line. Whether or not its reply
// got out before the reset, the job reaches a state that ends by itself: a
// withdrawn job leaves the server free at once; a started one runs and is
// dropped by the pickup time-out.
TEST_F(Service, AStartScanFollowedByAResetDoesNotLockTheServer)
{
    Start({0, 0, 0});
    const quint16 port = NetThread->TcpPort();
    const auto logBefore = LogLines().size();
    WhileServing([port] {
        const int fd = RawConnect(port);
        const char line[] = "STARTSCAN;100;0|0|1|1;sz\r\n";
        (void)!::send(fd, line, sizeof line - 1, MSG_NOSIGNAL);
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
        return 0;
    });
    const QString started = QStringLiteral(" Scan started...127.0.0.1");
    // Either outcome is allowed, as the timing is not in the test's hands. The log line of a
    // started scan tells below which one came.
    ASSERT_TRUE(Eventually(
        [&] { return !Job.Snapshot().busy || LogSince(logBefore).filter(started).size() == 1; }));
    if (LogSince(logBefore).filter(started).isEmpty()) {
        EXPECT_FALSE(f->Timer1->isActive()) << "a withdrawn job has no deferred start";
        EXPECT_EQ(LogSince(logBefore), QStringList()) << "and no log line";
    } else {
        EXPECT_TRUE(Eventually([] { return Job.Snapshot().ready; }));
        EXPECT_TRUE(f->Timer2->isActive()) << "the pickup time-out will free the server";
        // The started job still holds the server until the 15-second time-out, so a new request
        // would not be accepted here.
        return;
    }
    // After a withdrawn job a new scan must be accepted straight away.
    EXPECT_EQ(Request("STARTSCAN;100;0|0|1|1;sz").rfind("OK;", 0), 0u);
}

// After a burst the connections' threads and sockets go, with no further
// peer to push them out.
TEST_F(Service, AfterABurstThreadsAndSocketsReturnToTheirLevel)
{
    Start({0, 0, 0});
    EXPECT_EQ(Request("GETIMAGE;0"), "WAIT\r\n"); // the first request's one-off set-up
    QTest::qWait(1500);                           // the first request's thread has ended
    const std::size_t threads = EntriesIn("/proc/self/task");
    const std::size_t files = EntriesIn("/proc/self/fd");
    const quint16 port = NetThread->TcpPort();
    WhileServing([port] {
        std::vector<std::thread> clients;
        for (int i = 0; i < 16; ++i)
            clients.emplace_back([port] {
                for (int j = 0; j < 10; ++j) {
                    platform::TIdTCPClient client;
                    client.Connect(Loopback, port);
                    client.WriteLn("GETIMAGE;0");
                    client.ReadUntilClose([](QByteArrayView) {});
                }
            });
        for (std::thread &client : clients)
            client.join();
        return 0;
    });
    EXPECT_TRUE(Eventually([&] { return EntriesIn("/proc/self/fd") <= files; }));
    EXPECT_TRUE(Eventually([&] { return EntriesIn("/proc/self/task") <= threads; }));
}

TEST_F(Service, DiscoveryAnswersProbesWhileStarted)
{
    std::vector<std::pair<QByteArray, std::string>> replies;
    platform::TIdUDPServer listener(0, [&](const QByteArray &data, const std::string &peer,
                                           quint16) { replies.emplace_back(data, peer); });
    ASSERT_TRUE(listener.SetActive(true)) << listener.LastError();
    Start({0, 0, listener.BoundPort()});
    const quint16 udp = NetThread->UdpPort();
    ASSERT_NE(udp, 0);

    platform::TIdUDPClient prober(Loopback, udp);
    ASSERT_TRUE(prober.SetActive(true));
    const QByteArray expected =
        QByteArray("\x99\x10\x70\x60", 4) + QByteArray("Room 2  (Noname frontend-tester)");
    const QByteArray probe("\x00\x10\x70\x60", 4);
    const std::pair<QByteArray, bool> datagrams[] = {
        {probe, true},
        {QByteArray("\x00\x10\x70\x60\xAA\xBB", 6), true},
        {QByteArray("\x00\x10\x70", 3), false},
        {QByteArray("\x99\x10\x70\x60", 4), false},
    };
    const QString fromProber = QStringLiteral(" Search from :127.0.0.1");
    const QString fromSentinel = QStringLiteral(" Search from :") + QLatin1String(OtherLoopback);
    std::size_t answered = 0;
    for (const auto &[datagram, answers] : datagrams) {
        SCOPED_TRACE(datagram.toHex().toStdString());
        const auto logBefore = LogLines().size();
        ASSERT_TRUE(prober.SendBuffer(datagram));
        // Datagrams are handled in order: once the probe sent after this one
        // from another address is logged, this one has been dealt with, and
        // the replies to both are waiting in the listener's socket.
        ASSERT_TRUE(SendFromOtherLoopback(udp, probe));
        ASSERT_TRUE(
            Eventually([&] { return !LogSince(logBefore).filter(fromSentinel).isEmpty(); }));
        ProcessPendingEvents();
        const QStringList log = LogSince(logBefore);
        ASSERT_EQ(log.size(), answers ? 2 : 1) << log.join(QLatin1Char('|')).toStdString();
        if (answers) {
            EXPECT_TRUE(log.first().endsWith(fromProber)) << log.first().toStdString();
        }
        EXPECT_TRUE(log.last().endsWith(fromSentinel)) << log.last().toStdString();
        answered += answers ? 2 : 1;
        EXPECT_EQ(replies.size(), answered);
        for (const auto &[reply, peer] : replies) {
            EXPECT_EQ(reply, expected);
            EXPECT_EQ(peer, Loopback);
        }
    }

    f->ToolButton3->click(); // stop
    ASSERT_TRUE(Eventually([] { return !NetThread->ServersActive(); }));
    EXPECT_EQ(NetThread->UdpPort(), 0);
    prober.SendBuffer(probe);
    // The window thread reads both the server's socket and the listener's:
    // a reply would be sent in the first pass and read in the second.
    ProcessPendingEvents();
    ProcessPendingEvents();
    EXPECT_EQ(replies.size(), answered) << "a stopped server is invisible";
}

TEST_F(Service, APortThatIsTakenIsLoggedOnceAndTheServiceStaysControllable)
{
    platform::TIdTCPServer other(0, [](platform::TIdTCPConnection &) {});
    ASSERT_TRUE(other.SetActive(true));
    const int taken = other.BoundPort();
    Store("Scanner", TestDevice);
    Store("Description", "Room 2");
    Store("AutoStart", "1");
    f = &Create({taken, 0, 0});
    ASSERT_TRUE(ServerRunning);
    const QString failure = QStringLiteral(" Cannot listen on TCP port %1").arg(taken);
    ASSERT_TRUE(Eventually([&] { return LogLines().filter(failure).size() == 1; }));
    QTest::qWait(400); // several turns of the follow loop
    EXPECT_EQ(LogLines().filter(failure).size(), 1) << "once per start";
    EXPECT_FALSE(NetThread->ServersActive());

    // Once the port is free the service comes up by itself.
    other.SetActive(false);
    EXPECT_TRUE(Eventually([] { return NetThread->ServersActive(); }));
    f->ToolButton3->click();
    EXPECT_TRUE(Eventually([] { return !NetThread->ServersActive(); }));
    EXPECT_FALSE(NetThread->Terminated());
}

} // namespace
