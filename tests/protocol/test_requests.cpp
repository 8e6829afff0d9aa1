#include "platform/net/tcpclient.h"
#include "platform/net/tcpserver.h"
#include "server/requests.h"
#include "tests/testsupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A window that answers at once and records what it was asked.
class FakeWindow : public requests::WindowPort
{
public:
    bool Log(const std::string &text) override
    {
        // Log is called from the server's connection threads while the test thread reads the
        // lines, so both overloads take the mutex.
        const std::lock_guard guard(mutex_);
        log_.push_back(text);
        return true;
    }
    bool ParamsText(std::string &text) override
    {
        // The text has no "OK;" prefix and no line end; the GETPAR reply expected below has both,
        // so the server adds them.
        text = "Scanner room 2 (Acme Flatbed);8.5;14;75#150#300#600#";
        return true;
    }
    bool ArmDeferredStart() override
    {
        ++armed;
        return true;
    }
    bool DisarmPickup() override
    {
        ++disarmed;
        return true;
    }
    std::vector<std::string> Log() const
    {
        // Returns a copy, so a test can index into it while later connections go on logging.
        const std::lock_guard guard(mutex_);
        return log_;
    }

    // Atomic because the connection threads count them up and the test thread reads them.
    std::atomic<int> armed{0}, disarmed{0};

private:
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
};

class Protocol : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port, so parallel runs do not collide; the clients
        // ask BoundPort() for the real one.
        server.SetDefaultPort(0);
        server.SetOnExecute([this](platform::TIdTCPConnection &connection) {
            // The separator is read anew for each connection, so a test may change it after SetUp
            // as long as no request is running.
            requests::ServeConnection(connection, job, window, separator);
        });
        ASSERT_TRUE(server.SetActive(true)) << server.LastError();
    }

    // Sends the bytes and collects everything until the server closes.
    std::string Exchange(const std::string &bytes)
    {
        platform::TIdTCPClient client;
        client.Connect("127.0.0.1", server.BoundPort());
        std::string received;
        try {
            // The server may close while an overlong line is still going out.
            client.Write(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
            // Waiting for the close is what lets the tests look at the log and the job right after
            // a reply: the handler has done its work on them by then.
            client.ReadUntilClose([&](QByteArrayView chunk) {
                received.append(chunk.data(), static_cast<std::size_t>(chunk.size()));
            });
        } catch (const platform::NetError &) {
            // a reset counts as a close without reply
        }
        return received;
    }
    std::string Request(const std::string &line) { return Exchange(line + "\r\n"); }

    std::string LastLog() const
    {
        const auto log = window.Log();
        return log.empty() ? std::string() : log.back();
    }

    // Job, window and separator are used by the server's handler through this. The server is
    // declared after them and so is destroyed first, before the objects its handler refers to.
    char separator = '.';
    scanjob::ScanJob job;
    FakeWindow window;
    platform::TIdTCPServer server;
};

TEST_F(Protocol, ParametersAndBadLines)
{
    const std::string params = "OK;Scanner room 2 (Acme Flatbed);8.5;14;75#150#300#600#\r\n";
    EXPECT_EQ(Request("GETPAR"), params);
    EXPECT_EQ(LastLog(), "Getting scanner parameters127.0.0.1");
    EXPECT_EQ(Request("getpar"), params);
    // The STARTSCAN behind the first line must be dropped: one connection serves one request, and
    // the job stays free.
    EXPECT_EQ(Exchange("GetPar\nSTARTSCAN;300;0|0|1|1;sz\r\n"), params); // one line only
    EXPECT_EQ(job.Snapshot().busy, false);

    // The command is matched without trimming, so a leading space makes it unknown, and the log
    // shows it in upper case. The zero byte needs explicit lengths, since a plain literal would
    // end there: 13 characters before the command, 7 of it and 17 after it give 37.
    const std::pair<std::string, std::string> bad[] = {
        {" GETPAR", "Bad params: \" GETPAR\" from: 127.0.0.1"},
        {"", "Bad params: \"\" from: 127.0.0.1"},
        {"hello;world", "Bad params: \"HELLO;WORLD\" from: 127.0.0.1"},
        {std::string("GET\0PAR", 7), std::string("Bad params: \"GET\0PAR\" from: 127.0.0.1", 37)},
    };
    for (const auto &[line, logLine] : bad) {
        EXPECT_EQ(Request(line), "ERR;Bad params\r\n");
        EXPECT_EQ(LastLog(), logLine);
    }
}

TEST_F(Protocol, AnOverlongLineIsClosedWithoutReply)
{
    // The limit is 16384 bytes before the line feed. Request adds CR and LF, so 16383 letters plus
    // the CR just fit, while 16385 letters are too many and leave neither a reply nor a log line.
    const auto before = window.Log().size();
    EXPECT_EQ(Request(std::string(16385, 'A')), "");
    EXPECT_EQ(window.Log().size(), before);
    EXPECT_EQ(Request(std::string(16383, 'A')), "ERR;Bad params\r\n"); // the CR counts
    EXPECT_EQ(Exchange(std::string(16384, 'A') + "\n"), "ERR;Bad params\r\n");
}

TEST_F(Protocol, AScanFromStartToTransfer)
{
    EXPECT_EQ(Request("GETIMAGE;0"), "WAIT\r\n"); // before the first job
    EXPECT_EQ(LastLog(), "Wait...scanning is not complete...127.0.0.1");

    // Lower case and a resolution that is no number are both accepted: the inputs checked below
    // hold 100 for "abc" and "SZ" for "sz".
    const std::string reply = Request("startscan;abc;0|0|8.5|14;sz");
    const QRegularExpression idForm("^OK;(\\d+(\\.\\d+)?)\r\n$");
    const auto match = idForm.match(QString::fromStdString(reply));
    ASSERT_TRUE(match.hasMatch()) << reply;
    const std::string id = match.captured(1).toStdString();
    EXPECT_EQ(LastLog(), "Scan started...127.0.0.1");
    EXPECT_EQ(window.armed.load(), 1);
    const auto inputs = job.CurrentInputs();
    EXPECT_EQ(inputs.resolution, 100);
    EXPECT_EQ(inputs.frame, "0|0|8.5|14");
    EXPECT_EQ(inputs.mode, "SZ");

    EXPECT_EQ(Request("STARTSCAN;300;0|0|1|1;ff"), "BUSY\r\n");
    EXPECT_EQ(LastLog(), "Scan does not start...server is busy...127.0.0.1");
    EXPECT_EQ(Request("STARTTRANS"), ""); // nothing is ready yet
    EXPECT_EQ(Request("GETIMAGE;" + id), "WAIT\r\n");
    // A wrong id gets ERR and the log line names the current one; a missing id is answered in the
    // same way. Neither disturbs the running job, which is still fetched under its id below.
    EXPECT_EQ(Request("GETIMAGE;1"), "ERR\r\n");
    EXPECT_EQ(LastLog(), "Scan ID is not valid...127.0.0.1 " + id);
    EXPECT_EQ(Request("GETIMAGE"), "ERR\r\n");

    QTemporaryDir dir;
    const std::string path = dir.filePath("sctmp.jpg").toStdString();
    std::string picture(300000, '\0');
    // As 7 is odd, any 256 bytes in a row hold all byte values, among them zero, CR and LF, so a
    // transfer that treated the picture as text would show.
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<char>(i * 7 + 3);
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(picture.data(), static_cast<qint64>(picture.size()));
    file.close();
    job.SetReady(path);

    EXPECT_EQ(Request("GETIMAGE;" + id), "TRANS\r\n");
    // The TRANS answer is what stops the pickup timer, before the transfer itself begins.
    EXPECT_EQ(window.disarmed.load(), 1);
    const auto logBefore = window.Log().size();
    EXPECT_EQ(Request("STARTTRANS"), picture);
    const auto log = window.Log();
    ASSERT_EQ(log.size(), logBefore + 2);
    EXPECT_EQ(log[logBefore], "Begin an image transfer...127.0.0.1");
    EXPECT_EQ(log[logBefore + 1], "Image transfer is complete...127.0.0.1");
    // A completed transfer frees the job for the next STARTSCAN but keeps its id and file, which
    // is why the same client can fetch the picture a second time below.
    EXPECT_FALSE(job.Snapshot().busy);

    // Fetched again after a completed transfer.
    EXPECT_EQ(Request("GETIMAGE;" + id), "TRANS\r\n");
    EXPECT_EQ(Request("STARTTRANS"), picture);
}

TEST_F(Protocol, AFailedScanAnswersErrsTwice)
{
    // The frame is not checked when the scan is taken: even letters in it get an OK, and the
    // failure is reported only through GETIMAGE.
    const std::string reply = Request("STARTSCAN;300;a|b|c|d;ff");
    ASSERT_EQ(reply.rfind("OK;", 0), 0u);
    // Cuts off "OK;" in front and CR LF behind, 5 characters together: "OK;46371.5\r\n" has 12,
    // which leaves the 7 of "46371.5".
    const std::string id = reply.substr(3, reply.size() - 5);
    job.SetFailed();
    EXPECT_EQ(Request("GETIMAGE;" + id), "ERRS\r\n");
    EXPECT_EQ(LastLog(), "Error...scanning is not complete...127.0.0.1");
    EXPECT_EQ(Request("GETIMAGE;" + id), "ERRS\r\n");
    EXPECT_EQ(Request("STARTTRANS"), "");
}

TEST_F(Protocol, TheScanIdCarriesTheLocaleSeparator)
{
    separator = ',';
    const std::string reply = Request("STARTSCAN;300;0|0|8,5|14;sz");
    EXPECT_TRUE(
        QRegularExpression("^OK;\\d+(,\\d+)?\r\n$").match(QString::fromStdString(reply)).hasMatch())
        << reply;
    EXPECT_EQ(job.CurrentInputs().frame, "0|0|8,5|14");
}

TEST_F(Protocol, OfTwoSimultaneousStartsOneIsAccepted)
{
    std::string replies[8];
    std::vector<std::thread> clients;
    // Each thread writes only its own element of the array, and the elements are read after all
    // joins, so no lock is needed.
    for (auto &r : replies)
        clients.emplace_back([&] { r = Request("STARTSCAN;300;0|0|1|1;sz"); });
    for (auto &c : clients)
        c.join();
    int ok = 0, busy = 0;
    for (const auto &r : replies) {
        ok += r.rfind("OK;", 0) == 0;
        busy += r == "BUSY\r\n";
    }
    // Nothing ends the accepted job during the test, so the other seven must find it busy in
    // whatever order the threads run.
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(busy, 7);
}

// A peer that sends its STARTSCAN and resets at once, before the reply can
// go out: the job it took is released at once, as if it had never been taken.
TEST_F(Protocol, AStartScanWhoseReplyCannotBeWrittenIsWithdrawn)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("sctmp.jpg").toStdString();
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("picture");
    file.close();

    const struct
    {
        const char *name;
        bool readyJobBefore;
    } cases[] = {{"before any job", false}, {"after a ready job", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        job.Reset();
        std::string before = "0";
        if (c.readyJobBefore) {
            const std::string reply = Request("STARTSCAN;300;0|0|1|1;sz");
            ASSERT_EQ(reply.rfind("OK;", 0), 0u);
            before = reply.substr(3, reply.size() - 5);
            job.SetReady(path);
            ASSERT_EQ(Request("GETIMAGE;" + before), "TRANS\r\n");
            ASSERT_EQ(Request("STARTTRANS"), "picture"); // no longer busy, still ready
        }
        const int armedBefore = window.armed.load();
        const auto logBefore = window.Log().size();

        // The reply is written only once the peer has reset.
        std::mutex gate;
        std::unique_lock closed(gate);
        std::atomic<bool> served{false};
        platform::TIdTCPServer resetting(0, [&](platform::TIdTCPConnection &connection) {
            const std::lock_guard open(gate);
            try {
                requests::ServeConnection(connection, job, window, separator);
            } catch (...) {
                served = true;
                throw;
            }
            served = true;
        });
        ASSERT_TRUE(resetting.SetActive(true)) << resetting.LastError();
        {
            platform::SocketFd fd(::socket(AF_INET, SOCK_STREAM, 0));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(resetting.BoundPort());
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::connect(fd.Get(), reinterpret_cast<sockaddr *>(&address), sizeof address),
                      0);
            const char line[] = "STARTSCAN;300;0|0|1|1;sz\r\n";
            ASSERT_EQ(::send(fd.Get(), line, sizeof line - 1, 0),
                      static_cast<ssize_t>(sizeof line - 1));
            const linger reset{1, 0};
            ::setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        closed.unlock();
        ASSERT_TRUE(testsupport::Eventually([&] { return served.load(); }));

        EXPECT_FALSE(job.Snapshot().busy);
        EXPECT_EQ(window.armed.load(), armedBefore) << "no deferred start";
        EXPECT_EQ(window.Log().size(), logBefore) << "no log line";
        // The last job answers as before, and the next STARTSCAN is taken.
        EXPECT_EQ(Request("GETIMAGE;" + before), c.readyJobBefore ? "TRANS\r\n" : "WAIT\r\n");
        EXPECT_EQ(Request("STARTSCAN;300;0|0|1|1;sz").rfind("OK;", 0), 0u);
    }
}

TEST(Discovery, ProbeAndReplyBytes)
{
    // A probe is known by its first four bytes: more may follow, fewer are not enough. The lengths
    // are given because the first byte is zero and would end a plain literal.
    const std::pair<QByteArray, bool> datagrams[] = {
        {QByteArray("\x00\x10\x70\x60", 4), true},
        {QByteArray("\x00\x10\x70\x60\x01\x02", 6), true},
        {QByteArray("\x00\x10\x70", 3), false},
        {QByteArray("\x99\x10\x70\x60", 4), false},
        {QByteArray(), false},
    };
    for (const auto &[datagram, probe] : datagrams)
        EXPECT_EQ(requests::IsDiscoveryProbe(datagram), probe) << datagram.toHex().toStdString();

    const QByteArray reply = requests::DiscoveryReply("Scanner room 2", "Acme Flatbed");
    // 4 leading bytes, 14 of the description, two spaces and 14 for the name in brackets make 34.
    // An empty description keeps the spaces and brackets.
    EXPECT_EQ(reply.size(), 34);
    EXPECT_EQ(reply, QByteArray("\x99\x10\x70\x60Scanner room 2  (Acme Flatbed)", 34));
    EXPECT_EQ(requests::DiscoveryReply("", "X"), QByteArray("\x99\x10\x70\x60  (X)", 9));
    const QByteArray longReply = requests::DiscoveryReply(std::string(2000, 'd'), "X");
    // Uncut, this reply would have 4 + 2000 + 5 = 2009 bytes; it is cut at its end to 1001, so the
    // leading bytes survive.
    EXPECT_EQ(longReply.size(), 1001);
    EXPECT_TRUE(longReply.startsWith(QByteArray("\x99\x10\x70\x60", 4)));
}

} // namespace
