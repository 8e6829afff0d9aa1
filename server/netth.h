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

    // Fixed at construction; read by every thread.
    const Ports ports_;
    // Closed by the window thread, called through by the serving threads; it
    // locks for itself.
    platform::TWindowCalls windowCalls_;
    // Made at construction; logged to by the service and serving threads, its
    // parameters text set by the window thread. It locks for itself.
    std::unique_ptr<Window> window_;
    // The service thread's (Execute): made, switched and destroyed there. Its
    // handler, TCPExecute, runs on its serving threads.
    std::unique_ptr<platform::TIdTCPServer> TcpServer;
    // The service thread's as well; its handler, UDPRead, runs on the window thread.
    std::unique_ptr<platform::TIdUDPServer> UdpServer;
    // Made, switched off and destroyed by the service thread, but only while
    // UdpServer is off; used by UDPRead on the window thread only while it is
    // on. UdpServer's switching hands it over: switching on posts the first
    // read to the window thread after the client is made, and switching off
    // returns only once no read runs or follows. So one thread at a time uses
    // it, each after the other is done, and it needs no lock.
    std::unique_ptr<platform::TIdUDPClient> UdpClient;
    // Written by the service thread, read by any.
    std::atomic<bool> serversActive_{false};
    std::atomic<quint16> tcpPort_{0}, udpPort_{0};
    // The service thread's alone.
    bool startFailureLogged_ = false;
};
