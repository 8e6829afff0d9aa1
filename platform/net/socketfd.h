// Owners of the descriptors the socket layer uses.
#pragma once

namespace platform {

// One socket descriptor, closed when the owner goes.
class SocketFd
{
public:
    SocketFd() = default;
    explicit SocketFd(int fd) : fd_(fd) {}
    ~SocketFd() { Reset(); }
    SocketFd(SocketFd &&other) noexcept : fd_(other.Release()) {}
    SocketFd &operator=(SocketFd &&other) noexcept;
    SocketFd(const SocketFd &) = delete;
    SocketFd &operator=(const SocketFd &) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

// A wake-up another thread can raise to end a poll() on Fd(); it stays raised.
class WakeSignal
{
public:
    WakeSignal();
    int Fd() const { return fd_.Get(); }
    void Raise();

private:
    SocketFd fd_;
};

} // namespace platform
