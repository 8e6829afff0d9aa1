/*
 * Turns hosts into IPv4 addresses, opens listening sockets and waits on descriptors for the socket
 * classes. Resolving and waiting throw NetError, while OpenListening reports through its error
 * text and an invalid socket. WaitReady is the one place that applies a Waits: it cuts a wait into
 * steps, runs the callback between them and enforces the limit.
 */
#include "platform/net/sockethelpers_p.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace platform {

std::string ErrnoText(int err)
{
    return std::generic_category().message(err);
}

sockaddr_in Ipv4Address(in_addr address, quint16 port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    result.sin_addr = address;
    return result;
}

std::string AddressText(const in_addr &address)
{
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address, text, sizeof text) == nullptr)
        return std::string();
    return std::string(text);
}

std::vector<in_addr> ResolveIpv4(const std::string &host, int socketType)
{
    if (host.empty())
        throw NetError("No host given");
    in_addr dotted{};
    // A dotted address is converted directly and needs no name lookup.
    if (::inet_pton(AF_INET, host.c_str(), &dotted) == 1)
        return {dotted};

    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo would list the same address once for each type.
    hints.ai_socktype = socketType;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        // EAI_SYSTEM means that the real reason is in errno; the other codes have texts of their
        // own.
        const std::string why = rc == EAI_SYSTEM ? ErrnoText(errno) : ::gai_strerror(rc);
        throw NetError("Cannot resolve host \"" + host + "\": " + why);
    }
    std::vector<in_addr> addresses;
    for (const addrinfo *entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr)
            addresses.push_back(reinterpret_cast<const sockaddr_in *>(entry->ai_addr)->sin_addr);
    }
    ::freeaddrinfo(found);
    // Callers can count on at least one address in the result.
    if (addresses.empty())
        throw NetError("Cannot resolve host \"" + host + "\": no IPv4 address");
    return addresses;
}

quint16 LocalPort(int fd)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return 0;
    // The port is held in network byte order. After a bind to port 0 this gives the number the
    // system chose.
    return ntohs(local.sin_port);
}

namespace {

std::string PortRightHint()
{
    // Stays in the hint as a placeholder when the program's path cannot be read.
    std::string program = "<program>";
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminating zero, so the length decides where the path ends.
    if (length > 0)
        program.assign(path, static_cast<std::size_t>(length));
    return " (ports below 1024 need the right cap_net_bind_service; as root run: setcap "
           "cap_net_bind_service=+ep " +
           program + ")";
}

} // namespace

SocketFd OpenListening(int socketType, quint16 port, bool reuseAddress, std::string &error)
{
    const std::string what = std::string("Cannot listen on ") +
                             (socketType == SOCK_STREAM ? "TCP" : "UDP") + " port " +
                             std::to_string(port) + ": ";
    SocketFd fd(::socket(AF_INET, socketType | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        error = what + ErrnoText(errno);
        return fd;
    }
    const int on = 1;
    // Must come before bind, which is where the option counts.
    if (reuseAddress && ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        error = what + ErrnoText(errno);
        return SocketFd();
    }
    // IPv4 "any" is every local address the programs need to serve.
    const sockaddr_in any = Ipv4Address(in_addr{htonl(INADDR_ANY)}, port);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0 ||
        (socketType == SOCK_STREAM && ::listen(fd.Get(), SOMAXCONN) != 0)) {
        // Kept at once, because building the text may change errno before the EACCES test below.
        const int err = errno;
        error = what + ErrnoText(err);
        // The usual cause for a normal user; the log and dialogs show how to fix it.
        if (err == EACCES && port < 1024)
            error += PortRightHint();
        return SocketFd();
    }
    error.clear();
    return fd;
}

void WaitReady(int fd, short events, const Waits &waits, const char *what)
{
    using Clock = std::chrono::steady_clock;
    // Fixed once before the loop, so neither short steps nor signals stretch the limit.
    const auto deadline = waits.limit ? std::optional(Clock::now() + *waits.limit) : std::nullopt;
    for (;;) {
        int timeoutMs = -1;
        if (waits.betweenWaits)
            timeoutMs = static_cast<int>(Waits::WaitStep.count());
        if (deadline) {
            // Rounded up, so 0.4 ms left still waits 1 ms instead of counting as timed out early.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0)
                throw NetError(std::string("Timed out while ") + what);
            // The shorter time wins: with a 50 ms step and 20 ms left, poll waits 20 ms. Without a
            // callback the whole remaining time is waited in one go.
            if (timeoutMs < 0 || left.count() < timeoutMs)
                timeoutMs = static_cast<int>(left.count());
        }
        pollfd entry{fd, events, 0};
        const int rc = ::poll(&entry, 1, timeoutMs);
        if (rc > 0)
            return; // ready, failed or hung up: the next call tells which
        if (rc < 0 && errno != EINTR)
            throw NetError(std::string("Cannot wait while ") + what + ": " + ErrnoText(errno));
        // Runs only after a step that timed out. An interrupted poll goes straight to the next
        // round, where the remaining time is worked out anew.
        if (rc == 0 && waits.betweenWaits)
            waits.betweenWaits();
    }
}

} // namespace platform
