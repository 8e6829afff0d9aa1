#include "platform/net/udpserver.h"

#include "platform/net/sockethelpers_p.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Datagrams handled in one turn of the window thread's loop: a flood then
// still leaves the window its other events between turns.
constexpr int DatagramsPerTurn = 32;

// Replaces the socket behind fd by an unbound one: the port is free at once,
// while the number stays taken until its owner closes it on its own thread,
// so a notifier never watches a number reused by another socket.
void ReleasePort(int fd)
{
    SocketFd placeholder(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (placeholder.Valid())
        ::dup3(placeholder.Get(), fd, O_CLOEXEC);
}

} // namespace

// The socket and its reading on the window thread.
//
// A socket notifier on the window thread reads each datagram and runs the
// handler there, without a hand-over from another thread. Switching off can
// come from any thread, also while the window thread does not run its loop:
// it frees the port at once, waits for a handler running on another thread,
// and leaves the notifier and the descriptor to be closed on the window
// thread. Posted calls hold this object, not the server, so a call that comes
// after the server is gone finds the delivery stopped and does nothing.
class TIdUDPServer::Delivery : public std::enable_shared_from_this<Delivery>
{
public:
    Delivery(SocketFd fd, ReadHandler handler, std::size_t bufferSize, bool cutLong)
        : fd_(std::move(fd)), handler_(std::move(handler)), buffer_(bufferSize), cutLong_(cutLong)
    {
    }
    ~Delivery()
    {
        // A notifier may be destroyed only on the window thread; one still
        // left when the program ends is left to the system.
        if (notifier_ != nullptr && notifier_->thread() != QThread::currentThread())
            (void)notifier_.release();
    }
    Delivery(const Delivery &) = delete;
    Delivery &operator=(const Delivery &) = delete;

    // Window thread.
    void Watch()
    {
        const std::lock_guard lock(mutex_);
        if (stopped_) {
            fd_.Reset();
            return;
        }
        notifier_ = std::make_unique<QSocketNotifier>(fd_.Get(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this] { ReadReady(); });
    }

    // Any thread. A handler running on another thread is waited for; one
    // that called this itself is not.
    void Stop()
    {
        std::unique_lock lock(mutex_);
        if (stopped_)
            return;
        stopped_ = true;
        ReleasePort(fd_.Get());
        changed_.wait(lock, [&] {
            return deliveringOn_ == std::thread::id() ||
                   deliveringOn_ == std::this_thread::get_id();
        });
        const bool inHandler = deliveringOn_ == std::this_thread::get_id();
        lock.unlock();
        QCoreApplication *const app = QCoreApplication::instance();
        if (app != nullptr && QThread::currentThread() == app->thread()) {
            if (!inHandler) // else the reading loop ends it after the handler
                Unwatch();
        } else if (app != nullptr) {
            QMetaObject::invokeMethod(
                app, [self = shared_from_this()] { self->Unwatch(); }, Qt::QueuedConnection);
        }
    }

private:
    // Window thread.
    void ReadReady()
    {
        const auto self = shared_from_this(); // a handler may drop the server
        for (int turn = 0; turn < DatagramsPerTurn && ReadOne(); ++turn) {
        }
        bool stopped = false;
        {
            const std::lock_guard lock(mutex_);
            stopped = stopped_;
        }
        if (stopped)
            Unwatch();
    }

    // False when nothing more is waiting or the delivery was stopped.
    bool ReadOne()
    {
        sockaddr_in peer{};
        iovec part{buffer_.data(), buffer_.size()};
        msghdr message{};
        message.msg_name = &peer;
        message.msg_namelen = sizeof peer;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        {
            std::lock_guard lock(mutex_);
            if (stopped_)
                return false;
            deliveringOn_ = std::this_thread::get_id();
        }
        const ssize_t got = ::recvmsg(fd_.Get(), &message, MSG_DONTWAIT);
        const int error = got < 0 ? errno : 0;
        // Longer than the buffer: not received.
        const bool dropped = got >= 0 && (message.msg_flags & MSG_TRUNC) != 0 && !cutLong_;
        if (got >= 0 && !dropped) {
            const QByteArray data(buffer_.data(), static_cast<qsizetype>(got));
            try {
                if (handler_)
                    handler_(data, AddressText(peer.sin_addr), ntohs(peer.sin_port));
            } catch (const std::exception &failure) {
                // Nothing above an event loop could take it; the next datagram still counts.
                qWarning("UDP read handler failed: %s", failure.what());
            } catch (...) {
                qWarning("UDP read handler failed");
            }
        }
        const std::lock_guard lock(mutex_);
        deliveringOn_ = std::thread::id();
        changed_.notify_all();
        // An error report of no concern to a receiver (a refused earlier send) is passed over.
        return !stopped_ && (got >= 0 || (error != EAGAIN && error != EWOULDBLOCK));
    }

    void Unwatch()
    {
        if (notifier_ != nullptr) {
            notifier_->setEnabled(false);
            notifier_.release()->deleteLater(); // it may be the one whose signal runs now
        }
        const std::lock_guard lock(mutex_);
        fd_.Reset();
    }

    SocketFd fd_;
    const ReadHandler handler_;
    std::vector<char> buffer_;
    const bool cutLong_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    std::thread::id deliveringOn_;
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
    if (!on) {
        delivery_->Stop();
        delivery_.reset();
        boundPort_ = 0;
        return true;
    }
    QCoreApplication *const app = QCoreApplication::instance();
    if (app == nullptr) {
        lastError_ = "Cannot listen on UDP: no application object to deliver datagrams to";
        return false;
    }
    // No SO_REUSEADDR: UDP has no TIME_WAIT to wait out, and on Linux the
    // option would let a second program bind the same port and take our datagrams.
    SocketFd fd = OpenListening(SOCK_DGRAM, WirePort(defaultPort_), false, lastError_);
    if (!fd.Valid())
        return false;
    boundPort_ = LocalPort(fd.Get());
    delivery_ = std::make_shared<Delivery>(std::move(fd), onUDPRead_, bufferSize_, cutLong_);
    // Datagrams that come before the window thread watches wait in the socket.
    if (QThread::currentThread() == app->thread())
        delivery_->Watch();
    else
        QMetaObject::invokeMethod(
            app, [delivery = delivery_] { delivery->Watch(); }, Qt::QueuedConnection);
    return true;
}

} // namespace platform
