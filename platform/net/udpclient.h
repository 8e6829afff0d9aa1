// A UDP sender: a socket on a port the system chooses, open while active,
// that sends single datagrams, broadcast ones when broadcasting is enabled.
#pragma once

#include "platform/net/netcommon.h"
#include "platform/net/socketfd.h"

#include <QByteArrayView>
#include <QtGlobal>
#include <string>

namespace platform {

// Not thread-safe: one thread at a time uses it, and passing it to another
// thread needs a hand-over that orders the two (a lock, a queued call).
class TIdUDPClient
{
public:
    TIdUDPClient() = default;
    TIdUDPClient(std::string host, int port) : host_(std::move(host)), port_(port) {}

    void SetHost(std::string host) { host_ = std::move(host); }
    const std::string &Host() const { return host_; }
    // Cut to 16 bits when sending.
    void SetPort(int port) { port_ = port; }
    int Port() const { return port_; }

    // Applies at once when active, else at the next switch-on. False (see
    // LastError) when the socket refuses it.
    bool SetBroadcastEnabled(bool on);
    bool BroadcastEnabled() const { return broadcast_; }

    // On: a fresh socket; off: the socket is closed. False when no socket can be made.
    bool SetActive(bool on);
    bool Active() const { return socket_.Valid(); }
    // The port the socket sends from, 0 while off.
    quint16 LocalPort() const;

    // Sends one datagram to Host() and Port(), or to the given host and port.
    // False (see LastError) when the client is off, the host is unknown, or
    // the system refuses the datagram, e.g. a broadcast while broadcasting is off.
    bool SendBuffer(QByteArrayView bytes);
    bool SendBuffer(const std::string &host, int port, QByteArrayView bytes);
    const std::string &LastError() const { return lastError_; }

private:
    bool ApplyBroadcast();

    std::string host_;
    int port_ = 0;
    bool broadcast_ = false;
    std::string lastError_;
    SocketFd socket_;
};

} // namespace platform
