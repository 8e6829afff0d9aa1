// A port below 1024 refused for want of the right: the message says how to get it.
#include "platform/net/tcpserver.h"
#include "platform/net/udpserver.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// Capabilities belong to a thread on Linux: this drops the port right from
// the calling thread only, so the rest of the test program keeps it.
bool DropPortRight()
{
    // The 0 is the thread id and means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 spreads the capabilities over two 32-bit words, so the kernel fills an array, not
    // a single struct.
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // The capability is number 10, so this clears bit 10 of word 0. The other bits go back as
    // capget returned them, and only the effective set changes.
    data[CAP_NET_BIND_SERVICE / 32].effective &= ~(1u << (CAP_NET_BIND_SERVICE % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Runs the whole attempt on a short-lived thread, which takes its reduced rights with it when it
// ends. The join comes before the return, so the captured references stay valid.
template<typename Server> std::string RefusedWithoutTheRight(int port, bool &opened)
{
    std::string error;
    opened = false;
    std::thread([&] {
        if (!DropPortRight()) {
            // Leaves opened false, so the caller fails on this text and does not skip.
            error = "capset failed";
            return;
        }
        Server server;
        server.SetDefaultPort(port);
        opened = server.SetActive(true);
        // Read before switching off, so that the text belongs to the attempt to open.
        error = server.LastError();
        server.SetActive(false);
    }).join();
    return error;
}

} // namespace

TEST(PortRight, TcpRefusalNamesTheRightAndTheCommand)
{
    bool opened = false;
    const std::string error = RefusedWithoutTheRight<platform::TIdTCPServer>(395, opened);
    // Linux can be configured to let unprivileged processes bind low ports; there is then no
    // refusal to examine.
    if (opened)
        GTEST_SKIP() << "ports below 1024 are open to everyone on this machine";
    EXPECT_NE(error.find("Cannot listen on TCP port 395: Permission denied"), std::string::npos)
        << error;
    EXPECT_NE(error.find("cap_net_bind_service"), std::string::npos) << error;
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    EXPECT_NE(error.find("setcap cap_net_bind_service=+ep " + program), std::string::npos) << error;
}

TEST(PortRight, UdpRefusalNamesTheRight)
{
    bool opened = false;
    const std::string error = RefusedWithoutTheRight<platform::TIdUDPServer>(396, opened);
    if (opened)
        GTEST_SKIP() << "ports below 1024 are open to everyone on this machine";
    EXPECT_NE(error.find("Cannot listen on UDP port 396: Permission denied"), std::string::npos)
        << error;
    EXPECT_NE(error.find("cap_net_bind_service"), std::string::npos) << error;
}

TEST(PortRight, OtherRefusalsStayAsTheyWere)
{
    platform::TIdTCPServer first;
    first.SetDefaultPort(0);
    ASSERT_TRUE(first.SetActive(true)) << first.LastError();
    platform::TIdTCPServer second;
    // The port is already taken by first, so this refusal has nothing to do with rights and must
    // not suggest the command.
    second.SetDefaultPort(first.BoundPort());
    EXPECT_FALSE(second.SetActive(true));
    EXPECT_EQ(second.LastError().find("cap_net_bind_service"), std::string::npos)
        << second.LastError();
}
