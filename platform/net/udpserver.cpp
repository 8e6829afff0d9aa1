#include "udpserver.h"

#include "sockethelpers_p.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <vector>

namespace platform {

namespace {

struct Datagram
{
    QByteArray data;
    std::string peerIp;
    quint16 peerPort = 0;
};

} // namespace

// The hand-over from the listener thread to the window thread.
//
// The listener queues a datagram, posts a call to the window thread and waits
// until that call has run the handler. A plain blocking queued call could not
// be given up: switching off from the window thread would wait for the
// listener while the listener waits for the window thread. Here the wait also
// ends when Stop() is called, so switching off never needs the window thread
// to run. Posted calls hold this object, not the server, so a call that comes
// after the server is gone finds the delivery stopped and does nothing.
class TIdUDPServer::Delivery : public std::enable_shared_from_this<Delivery>
{
public:
    explicit Delivery(ReadHandler handler) : handler_(std::move(handler)) {}

    // Listener thread: false when the delivery was stopped meanwhile.
    bool HandOver(Datagram datagram)
    {
        std::unique_lock lock(mutex_);
        QCoreApplication *const app = QCoreApplication::instance();
        if (stopped_ || app == nullptr)
            return false;
        queue_.push_back(std::move(datagram));
        const std::uint64_t ticket = ++queued_;
        QMetaObject::invokeMethod(
            app, [self = shared_from_this()] { self->Drain(); }, Qt::QueuedConnection);
        changed_.wait(lock, [&] { return stopped_ || handled_ >= ticket; });
        return !stopped_;
    }

    // Window thread.
    void Drain()
    {
        std::unique_lock lock(mutex_);
        while (!stopped_ && !queue_.empty()) {
            const Datagram datagram = std::move(queue_.front());
            queue_.pop_front();
            deliveringOn_ = std::this_thread::get_id();
            lock.unlock();
            try {
                if (handler_)
                    handler_(datagram.data, datagram.peerIp, datagram.peerPort);
            } catch (const std::exception &error) {
                // Nothing above an event loop could take it; the next datagram still counts.
                qWarning("UDP read handler failed: %s", error.what());
            } catch (...) {
                qWarning("UDP read handler failed");
            }
            lock.lock();
            deliveringOn_ = std::thread::id();
            ++handled_;
            changed_.notify_all();
        }
    }

    // Any thread. A handler running on another thread is waited for; one that
    // called this itself is not.
    void Stop()
    {
        std::unique_lock lock(mutex_);
        stopped_ = true;
        queue_.clear();
        changed_.notify_all();
        changed_.wait(lock, [&] {
            return deliveringOn_ == std::thread::id() ||
                   deliveringOn_ == std::this_thread::get_id();
        });
    }

private:
    const ReadHandler handler_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Datagram> queue_;
    bool stopped_ = false;
    std::thread::id deliveringOn_;
    std::uint64_t queued_ = 0;
    std::uint64_t handled_ = 0;
};

TIdUDPServer::TIdUDPServer(int defaultPort, ReadHandler onUDPRead)
    : defaultPort_(defaultPort), onUDPRead_(std::move(onUDPRead))
{
}

TIdUDPServer::~TIdUDPServer()
{
    SetActive(false);
}

void TIdUDPServer::SetBufferSize(std::size_t bytes)
{
    bufferSize_ = std::clamp<std::size_t>(bytes, 1, MaxBufferSize);
}

bool TIdUDPServer::SetActive(bool on)
{
    if (on == Active())
        return true;
    if (on) {
        if (QCoreApplication::instance() == nullptr) {
            lastError_ = "Cannot listen on UDP: no application object to deliver datagrams to";
            return false;
        }
        // No SO_REUSEADDR: UDP has no TIME_WAIT to wait out, and on Linux the
        // option would let a second program bind the same port and take our datagrams.
        SocketFd fd = OpenListening(SOCK_DGRAM, WirePort(defaultPort_), false, lastError_);
        if (!fd.Valid())
            return false;
        try {
            stop_ = std::make_unique<WakeSignal>();
        } catch (const NetError &error) {
            lastError_ = error.what();
            return false;
        }
        boundPort_ = LocalPort(fd.Get());
        socket_ = std::move(fd);
        delivery_ = std::make_shared<Delivery>(onUDPRead_);
        try {
            listener_ = std::thread(&TIdUDPServer::Listen, socket_.Get(), stop_->Fd(), bufferSize_,
                                    cutLong_, delivery_);
        } catch (const std::system_error &error) {
            lastError_ = std::string("Cannot start the UDP server: ") + error.what();
            socket_.Reset();
            stop_.reset();
            delivery_.reset();
            boundPort_ = 0;
            return false;
        }
        return true;
    }
    delivery_->Stop(); // first: it releases a listener waiting in the hand-over
    stop_->Raise();
    listener_.join();
    socket_.Reset();
    stop_.reset();
    delivery_.reset();
    boundPort_ = 0;
    return true;
}

void TIdUDPServer::Listen(int fd, int stopFd, std::size_t bufferSize, bool cutLong,
                          std::shared_ptr<Delivery> delivery)
{
    std::vector<char> buffer(bufferSize);
    for (;;) {
        std::array<pollfd, 2> waits{{{fd, POLLIN, 0}, {stopFd, POLLIN, 0}}};
        if (::poll(waits.data(), waits.size(), -1) < 0 && errno != EINTR)
            return;
        if (waits[1].revents != 0)
            return;
        if (waits[0].revents == 0)
            continue;

        sockaddr_in peer{};
        iovec part{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_name = &peer;
        message.msg_namelen = sizeof peer;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t got = ::recvmsg(fd, &message, MSG_DONTWAIT);
        if (got < 0)
            continue; // nothing after all, or an error report of no concern to a receiver
        if ((message.msg_flags & MSG_TRUNC) != 0 && !cutLong)
            continue; // longer than the buffer: not received
        Datagram datagram{QByteArray(buffer.data(), static_cast<qsizetype>(got)),
                          AddressText(peer.sin_addr), ntohs(peer.sin_port)};
        if (!delivery->HandOver(std::move(datagram)))
            return;
    }
}

} // namespace platform
