/*
 * Sends IPv4 datagrams from one socket that SetActive opens and closes; a failure returns false
 * and leaves its reason in lastError_. The broadcast choice is stored apart from the socket, so it
 * can be made before or after switching on. Both SendBuffer forms end in the one taking a host,
 * which resolves that host again for each datagram.
 */
#include "platform/net/udpclient.h"

#include "platform/net/sockethelpers_p.h"

#include <cerrno>
#include <sys/socket.h>

namespace platform {

bool TIdUDPClient::SetBroadcastEnabled(bool on)
{
    broadcast_ = on;
    // While off there is no socket to change; SetActive applies the stored choice later.
    return !Active() || ApplyBroadcast();
}

bool TIdUDPClient::ApplyBroadcast()
{
    const int value = broadcast_ ? 1 : 0;
    if (::setsockopt(socket_.Get(), SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0) {
        lastError_ = "Cannot change the broadcast option: " + ErrnoText(errno);
        return false;
    }
    return true;
}

bool TIdUDPClient::SetActive(bool on)
{
    if (on == Active())
        return true;
    if (!on) {
        socket_.Reset();
        return true;
    }
    SocketFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        lastError_ = "Cannot open a UDP socket: " + ErrnoText(errno);
        return false;
    }
    // Bound now, so the sending port is known before the first datagram.
    const sockaddr_in any = Ipv4Address(in_addr{htonl(INADDR_ANY)}, 0);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0) {
        lastError_ = "Cannot open a UDP socket: " + ErrnoText(errno);
        return false;
    }
    // ApplyBroadcast works on socket_, so the descriptor must move there first; if the option is
    // refused, it is released again.
    socket_ = std::move(fd);
    if (!ApplyBroadcast()) {
        socket_.Reset();
        return false;
    }
    return true;
}

quint16 TIdUDPClient::LocalPort() const
{
    // The qualifier is needed: inside the class, the plain name finds this method, which takes no
    // descriptor.
    return Active() ? platform::LocalPort(socket_.Get()) : 0;
}

bool TIdUDPClient::SendBuffer(QByteArrayView bytes)
{
    return SendBuffer(host_, port_, bytes);
}

bool TIdUDPClient::SendBuffer(const std::string &host, int port, QByteArrayView bytes)
{
    const quint16 wirePort = WirePort(port);
    const std::string what = "Cannot send to " + host + ":" + std::to_string(wirePort) + ": ";
    if (!Active()) {
        lastError_ = what + "the UDP client is not active";
        return false;
    }
    in_addr address{};
    try {
        // Only the first address is tried, and front() needs a list that isn't empty.
        address = ResolveIpv4(host, SOCK_DGRAM).front();
    } catch (const NetError &error) {
        lastError_ = what + error.what();
        return false;
    }
    const sockaddr_in target = Ipv4Address(address, wirePort);
    ssize_t sent = 0;
    // An interrupted call has sent nothing, so repeating it can't duplicate the datagram.
    do {
        sent = ::sendto(socket_.Get(), bytes.data(), static_cast<std::size_t>(bytes.size()),
                        MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&target), sizeof target);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        lastError_ = what + ErrnoText(errno);
        return false;
    }
    if (sent != bytes.size()) {
        lastError_ = what + "the datagram was cut";
        return false;
    }
    return true;
}

} // namespace platform
