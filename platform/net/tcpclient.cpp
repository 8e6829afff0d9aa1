/*
 * Connects to a host by trying its resolved addresses in turn, then passes lines and streams on to
 * the connection it holds. Connect must succeed before any reading or writing, since those calls
 * go through Connection(), which throws when there is none. A new Connect replaces the old
 * connection.
 */
#include "platform/net/tcpclient.h"

#include "platform/net/sockethelpers_p.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

namespace platform {

namespace {

// One connection attempt: the connected socket, or an invalid one and why it failed.
// Only a passed limit throws.
SocketFd ConnectTo(const sockaddr_in &address, const Waits &waits, std::string &why)
{
    SocketFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid()) {
        why = ErrnoText(errno);
        return fd;
    }
    // Non-blocking only while connecting, so the wait can be cut into short steps.
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) {
            why = ErrnoText(errno);
            return SocketFd();
        }
        // EINPROGRESS means the attempt goes on in the background; the socket turns writable once
        // it has succeeded or failed.
        WaitReady(fd.Get(), POLLOUT, waits, "connecting");
        int error = 0;
        socklen_t length = sizeof error;
        // Being writable does not prove success, so SO_ERROR is asked for the outcome; 0 means
        // connected.
        if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error != 0) {
            why = ErrnoText(error);
            return SocketFd();
        }
    }
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    // Clears just the one flag and leaves the others as they were.
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        why = ErrnoText(errno);
        return SocketFd();
    }
    return fd;
}

} // namespace

void TIdTCPClient::Connect(const std::string &host, int port, const Waits &waits)
{
    SetHost(host);
    SetPort(port);
    Connect(waits);
}

void TIdTCPClient::Connect(const Waits &waits)
{
    // Done before resolving, so a failed Connect leaves the client disconnected rather than on its
    // old connection.
    Disconnect();
    const quint16 port = WirePort(port_);
    std::string why;
    // The first address that answers wins. A refused one leads to the next, but a passed limit
    // throws out of the loop, and each attempt has the full limit to itself.
    for (const in_addr &address : ResolveIpv4(host_, SOCK_STREAM)) {
        SocketFd fd = ConnectTo(Ipv4Address(address, port), waits, why);
        if (fd.Valid()) {
            connection_ = std::make_unique<TIdTCPConnection>(std::move(fd), AddressText(address));
            return;
        }
    }
    // Gives the reason of the last address tried; ResolveIpv4 never returns an empty list, so
    // there is one.
    throw NetError("Cannot connect to " + host_ + ":" + std::to_string(port) + ": " + why);
}

TIdTCPConnection &TIdTCPClient::Connection()
{
    if (!connection_)
        throw NetError("Not connected");
    // The reference holds only until the next Disconnect or Connect, which destroy the object.
    return *connection_;
}

void TIdTCPClient::WriteLn(QByteArrayView bytes)
{
    Connection().WriteLn(bytes);
}

void TIdTCPClient::Write(QByteArrayView bytes)
{
    Connection().Write(bytes);
}

std::string TIdTCPClient::ReadLn(const Waits &waits)
{
    return Connection().ReadLn(waits);
}

std::uint64_t TIdTCPClient::ReadUntilClose(const TIdTCPConnection::ChunkSink &sink,
                                           const Waits &waits)
{
    return Connection().ReadUntilClose(sink, waits);
}

std::uint64_t TIdTCPClient::ReadUntilClose(QIODevice &device, const Waits &waits)
{
    return Connection().ReadUntilClose(device, waits);
}

} // namespace platform
