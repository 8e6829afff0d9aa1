// The network service thread: follows the window's start/stop flag, owns the
// scan protocol's TCP server, the discovery UDP server and the reply sender.
#pragma once

#include "platform/thread.h"
#include "platform/windowcalls.h"
#include "server/requests.h"
#include "shared/protocol.h"

#include <QByteArray>
#include <QPointer>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class TIdTCPConnection;
class TIdTCPServer;
class TIdUDPClient;
class TIdUDPServer;
} // namespace platform

class net : public platform::TThread
{
    Q_OBJECT
public:
    // The configured numbers; only their low 16 bits reach the wire.
    struct Ports
    {
        int tcp = wire::CommandPort;
        int udp = wire::DiscoveryPort;
        int reply = wire::DiscoveryReplyPort;
    };
    // Requests served at once; more wait, accepted, for a serving thread.
    static constexpr std::size_t MaxConnections = 64;

    // Starts a self-freeing thread at once; the pointer clears when it is gone.
    static QPointer<net> Create(const Ports &ports);
    static QPointer<net> Create() { return Create(Ports{}); }
    ~net() override;

    // Whether the servers are switched on, as the follow loop left them.
    bool ServersActive() const { return serversActive_.load(); }
    // The ports the servers listen on while on (tests ask for free ones).
    quint16 TcpPort() const { return tcpPort_.load(); }
    quint16 UdpPort() const { return udpPort_.load(); }

    // What GETPAR answers after "OK;", or nothing while unknown. The window
    // thread sets it whenever the description, the source or its parameters
    // change, so that a GETPAR reads it without a trip to the window.
    void SetParamsText(std::optional<std::string> text);

    // The window no longer serves calls: connection threads waiting for it
    // end, and no more requests are served. Window thread, when it closes.
    void CloseWindowCalls() { windowCalls_.Close(); }

protected:
    explicit net(const Ports &ports);
    void Execute() override;

private:
    class Window;

    void TCPExecute(platform::TIdTCPConnection &connection);
    void UDPRead(const QByteArray &data, const std::string &peerIp);
    // The one place where the TCP and UDP servers are switched on or off.
    void SetServersActive(bool active);
    void LogOnWindow(const std::string &text);

    const Ports ports_;
    platform::TWindowCalls windowCalls_;
    std::unique_ptr<Window> window_;
    std::unique_ptr<platform::TIdTCPServer> TcpServer;
    std::unique_ptr<platform::TIdUDPServer> UdpServer;
    std::unique_ptr<platform::TIdUDPClient> UdpClient;
    std::atomic<bool> serversActive_{false};
    std::atomic<quint16> tcpPort_{0}, udpPort_{0};
    bool startFailureLogged_ = false;
};
