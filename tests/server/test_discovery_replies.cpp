// The discovery responder of a started server: every probe is answered with
// the same bytes and one log line, all replies from one kept socket, and a
// stop and start of the service leaves it answering.
#include "platform/net/udpclient.h"
#include "platform/net/udpserver.h"
#include "tests/server/formfixture.h"

#include <QToolButton>
#include <set>

using namespace server;

namespace {

// Probes go to this host's loopback address, which is why each log line is expected to end in
// 127.0.0.1.
constexpr const char *Loopback = "127.0.0.1";

using testsupport::Eventually;

class DiscoveryReplies : public FormFixture
{
};

TEST_F(DiscoveryReplies, AreSentFromOneSocketAndSurviveARestart)
{
    struct Reply
    {
        QByteArray data;
        quint16 fromPort;
    };
    std::vector<Reply> replies;
    platform::TIdUDPServer listener(0,
                                    [&](const QByteArray &data, const std::string &, quint16 port) {
                                        replies.push_back({data, port});
                                    });
    ASSERT_TRUE(listener.SetActive(true)) << listener.LastError();
    Store("Scanner", TestDevice);
    Store("Description", "Room 2");
    Store("AutoStart", "1");
    // The third port is the one replies are sent to. It has to be known here, so the listener is
    // bound to a system-chosen port before the window exists.
    TForm1 &f = Create({0, 0, listener.BoundPort()});
    ASSERT_TRUE(Eventually([] { return NetThread != nullptr && NetThread->ServersActive(); }));

    const QByteArray expected =
        QByteArray("\x99\x10\x70\x60", 4) + QByteArray("Room 2  (Noname frontend-tester)");
    platform::TIdUDPClient prober(Loopback, NetThread->UdpPort());
    ASSERT_TRUE(prober.SetActive(true));
    // Starting the service has already written to the log, so only lines past this count belong to
    // the probes.
    const auto logBefore = LogLines().size();
    constexpr std::size_t Probes = 5;
    for (std::size_t i = 0; i < Probes; ++i) {
        // The length is given because the probe begins with a zero byte, at which a plain C string
        // would end.
        ASSERT_TRUE(prober.SendBuffer(QByteArray("\x00\x10\x70\x60", 4)));
        // Waiting for reply i + 1 before the next probe ties each probe to exactly one reply.
        ASSERT_TRUE(Eventually([&] { return replies.size() == i + 1; }));
    }
    // A set keeps equal sender ports once, so five replies from one socket leave a size of 1.
    std::set<quint16> ports;
    for (const Reply &reply : replies) {
        EXPECT_EQ(reply.data, expected);
        ports.insert(reply.fromPort);
    }
    EXPECT_EQ(ports.size(), 1u) << "one socket for every reply";
    const QStringList log = LogLines().mid(static_cast<int>(logBefore));
    ASSERT_EQ(log.size(), static_cast<int>(Probes));
    for (const QString &line : log)
        EXPECT_TRUE(line.endsWith(QStringLiteral(" Search from :127.0.0.1"))) << line.toStdString();

    f.ToolButton3->click(); // stop
    ASSERT_TRUE(Eventually([] { return !NetThread->ServersActive(); }));
    f.ToolButton3->click(); // start
    ASSERT_TRUE(Eventually([] { return NetThread->ServersActive(); }));
    // The port is asked for again, since a system-chosen one need not be the same after a restart.
    platform::TIdUDPClient again(Loopback, NetThread->UdpPort());
    ASSERT_TRUE(again.SetActive(true));
    ASSERT_TRUE(again.SendBuffer(QByteArray("\x00\x10\x70\x60", 4)));
    ASSERT_TRUE(Eventually([&] { return replies.size() == Probes + 1; }));
    EXPECT_EQ(replies.back().data, expected);
}

} // namespace
