#include "server/netth.h"

#include "platform/locale.h"
#include "platform/net/tcpconnection.h"
#include "platform/net/tcpserver.h"
#include "platform/net/udpclient.h"
#include "platform/net/udpserver.h"
#include "server/quillon.h"

#include <QThread>
#include <QTimer>

namespace {

constexpr unsigned long kFollowIntervalMs = 100;

} // namespace

// The window as a connection thread sees it: every call runs on the window
// thread, and fails once the window has stopped serving calls.
class net::Window : public requests::WindowPort
{
public:
    explicit Window(platform::TWindowCalls &calls)
        : calls_(calls), log_(calls, [](const std::vector<std::string> &lines) {
              if (server::Form1 != nullptr)
                  server::Form1->AddLogLines(lines);
          })
    {
    }

    // Lines of many connections go into the log in one edit.
    bool Log(const std::string &text) override { return log_.Append(text); }
    bool ParamsText(std::string &text) override
    {
        if (calls_.Closed())
            return false;
        const std::lock_guard lock(paramsMutex_);
        if (!params_)
            return false;
        text = *params_;
        return true;
    }
    void SetParamsText(std::optional<std::string> text)
    {
        const std::lock_guard lock(paramsMutex_);
        params_ = std::move(text);
    }
    bool ArmDeferredStart() override
    {
        return calls_.Call([] {
            if (server::Form1 != nullptr)
                server::Form1->Timer1->start();
        });
    }
    bool DisarmPickup() override
    {
        return calls_.Call([] {
            if (server::Form1 != nullptr)
                server::Form1->Timer2->stop();
        });
    }

private:
    platform::TWindowCalls &calls_;
    platform::TWindowLines log_;
    std::mutex paramsMutex_;
    std::optional<std::string> params_; // set by the window thread
};

QPointer<net> net::Create(const Ports &ports)
{
    // Owned by nobody: it deletes itself when its body ends.
    QPointer<net> thread(new net(ports));
    thread->SetFreeOnTerminate(true);
    thread->Start();
    return thread;
}

net::net(const Ports &ports) : ports_(ports), window_(std::make_unique<Window>(windowCalls_)) {}

net::~net() = default;

void net::SetParamsText(std::optional<std::string> text)
{
    window_->SetParamsText(std::move(text));
}

void net::Execute()
{
    TcpServer = std::make_unique<platform::TIdTCPServer>(
        ports_.tcp, [this](platform::TIdTCPConnection &connection) { TCPExecute(connection); });
    TcpServer->SetMaxConnections(MaxConnections);
    // A peer slow to send its line holds no serving thread, and only 30 s in all.
    TcpServer->SetFirstLineLimit(requests::RequestLineTimeOut);
    UdpServer = std::make_unique<platform::TIdUDPServer>(
        ports_.udp, [this](const QByteArray &data, const std::string &peerIp, quint16) {
            UDPRead(data, peerIp);
        });
    UdpServer->SetBufferSize(platform::TIdUDPServer::DefaultBufferSize);
    UdpClient = std::make_unique<platform::TIdUDPClient>(std::string(), ports_.reply);

    SetServersActive(false);
    while (!Terminated()) {
        if (TcpServer->Active() != server::ServerRunning.load())
            SetServersActive(server::ServerRunning.load());
        QThread::msleep(kFollowIntervalMs);
    }
    SetServersActive(false);
    TcpServer.reset();
    UdpServer.reset();
    UdpClient.reset();
}

void net::SetServersActive(bool active)
{
    if (!active) {
        // Connection threads may wait for the window; switching off waits for them.
        TcpServer->SetActive(false);
        UdpServer->SetActive(false);
        UdpClient->SetActive(false); // no reply can be under way once the server is off
        startFailureLogged_ = false;
    } else if (!TcpServer->SetActive(true)) {
        // Tried again every turn; said once per start so the log stays readable.
        if (!startFailureLogged_)
            LogOnWindow(TcpServer->LastError());
        startFailureLogged_ = true;
    } else if (!UdpServer->SetActive(server::ServerRunning.load())) {
        LogOnWindow(UdpServer->LastError());
    }
    tcpPort_ = TcpServer->BoundPort();
    udpPort_ = UdpServer->BoundPort();
    serversActive_.store(TcpServer->Active());
}

void net::LogOnWindow(const std::string &text)
{
    window_->Log(text);
}

void net::TCPExecute(platform::TIdTCPConnection &connection)
{
    if (windowCalls_.Closed())
        return;
    requests::ServeConnection(connection, server::Job, *window_, platform::LocaleDecimalSeparator());
}

void net::UDPRead(const QByteArray &data, const std::string &peerIp)
{
    if (!requests::IsDiscoveryProbe(data) || server::Form1 == nullptr)
        return;
    const QByteArray reply = requests::DiscoveryReply(server::Form1->DescriptionBytes(),
                                                      server::Form1->SelectedProductName());
    // One socket for every reply, opened at the first: opening, binding and
    // closing one per probe cost more than the reply itself.
    UdpClient->SetHost(peerIp);
    const bool sent =
        (UdpClient->Active() || UdpClient->SetActive(true)) && UdpClient->SendBuffer(reply);
    if (sent)
        server::Form1->AddLog("Search from :" + peerIp);
}
