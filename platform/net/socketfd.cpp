/*
 * Gives each descriptor one owner that closes it, and builds a wake-up on an eventfd held by such
 * an owner.
 */
#include "platform/net/socketfd.h"

#include "platform/net/netcommon.h"
#include "platform/net/sockethelpers_p.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

SocketFd &SocketFd::operator=(SocketFd &&other) noexcept
{
    if (this != &other)
        Reset(other.Release());
    return *this;
}

int SocketFd::Release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void SocketFd::Reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_); // a failed close still frees the descriptor on Linux
    fd_ = fd;
}

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!fd_.Valid())
        throw NetError("Cannot create a wake-up signal: " + ErrnoText(errno));
}

void WakeSignal::Raise()
{
    const std::uint64_t one = 1;
    // Only an interrupted write is repeated. A full counter fails with EAGAIN and ends the loop,
    // which loses nothing: the descriptor is readable already.
    while (::write(fd_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

} // namespace platform
