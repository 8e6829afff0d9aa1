#include "platform/net/tcpserver.h"

#include "platform/net/sockethelpers_p.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long accepting rests when the process has no descriptor left and no
// waiting peer to give one back.
constexpr std::chrono::milliseconds OutOfDescriptorsPause{100};

void Drain(const WakeSignal &signal)
{
    std::uint64_t count = 0;
    while (::read(signal.Fd(), &count, sizeof count) > 0) {
    }
}

} // namespace

// The one thread that accepts and, with a first-line limit, gathers each
// connection's first line, so that peers that are slow to send cost a
// descriptor and a few bytes, never a serving thread.
class TIdTCPServer::Reader
{
public:
    Reader(TIdTCPServer &server, std::optional<std::chrono::milliseconds> lineLimit)
        : server_(server), lineLimit_(lineLimit), epoll_(::epoll_create1(EPOLL_CLOEXEC))
    {
        if (!epoll_.Valid())
            throw NetError("Cannot create an event queue: " + ErrnoText(errno));
        Watch(server_.listener_.Get(), &listenerTag_, EPOLLIN);
        Watch(stop_.Fd(), &stopTag_, EPOLLIN);
        Watch(server_.reap_->Fd(), &reapTag_, EPOLLIN);
        thread_ = std::thread([this] { Run(); });
    }
    ~Reader()
    {
        stop_.Raise();
        thread_.join();
        server_.waitingForLine_ = 0;
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

private:
    struct Waiting
    {
        std::unique_ptr<TIdTCPConnection> connection;
        Clock::time_point deadline;
        std::list<Waiting>::iterator self;
    };

    void Watch(int fd, void *tag, std::uint32_t events, int op = EPOLL_CTL_ADD)
    {
        epoll_event event{};
        event.events = events;
        event.data.ptr = tag;
        if (::epoll_ctl(epoll_.Get(), op, fd, &event) != 0 && op != EPOLL_CTL_DEL)
            throw NetError("Cannot watch a socket: " + ErrnoText(errno));
    }

    void Run()
    {
        std::array<epoll_event, 64> events{};
        for (;;) {
            const int count = ::epoll_wait(epoll_.Get(), events.data(),
                                           static_cast<int>(events.size()), NextTimeOutMs());
            if (count < 0 && errno != EINTR)
                return;
            bool accept = false;
            for (int i = 0; i < count; ++i) {
                void *const tag = events[static_cast<std::size_t>(i)].data.ptr;
                if (tag == &stopTag_)
                    return;
                if (tag == &reapTag_) {
                    Drain(*server_.reap_);
                    server_.JoinExited();
                } else if (tag == &listenerTag_) {
                    accept = true;
                } else {
                    LineMayHaveCome(*static_cast<Waiting *>(tag));
                }
            }
            // Last: accepting may drop a waiting peer whose event is in this batch.
            if (accept)
                AcceptAll();
            DropLatePeers();
            ResumeAccepting();
        }
    }

    int NextTimeOutMs() const
    {
        std::optional<Clock::time_point> next;
        if (!waiting_.empty())
            next = waiting_.front().deadline;
        if (pausedUntil_ && (!next || *pausedUntil_ < *next))
            next = pausedUntil_;
        if (!next)
            return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
        return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }

    void AcceptAll()
    {
        for (;;) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            SocketFd fd(::accept4(server_.listener_.Get(), reinterpret_cast<sockaddr *>(&peer),
                                  &length, SOCK_CLOEXEC));
            if (!fd.Valid()) {
                const int err = errno;
                if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
                    // The peer waiting longest for its line gives its descriptor
                    // to one that may be a good client.
                    if (!waiting_.empty()) {
                        Drop(waiting_.front());
                        continue;
                    }
                    PauseAccepting();
                    return;
                }
                if (err == EINTR || err == ECONNABORTED)
                    continue;
                return; // EAGAIN: nothing more to accept now
            }
            auto connection =
                std::make_unique<TIdTCPConnection>(std::move(fd), AddressText(peer.sin_addr));
            if (!lineLimit_) {
                server_.HandOver(std::move(connection));
                continue;
            }
            Waiting &waiting = waiting_.emplace_back();
            waiting.self = std::prev(waiting_.end());
            waiting.connection = std::move(connection);
            waiting.deadline = Clock::now() + *lineLimit_;
            ++server_.waitingForLine_;
            // Often the line is there already; otherwise the queue says when.
            LineMayHaveCome(waiting, EPOLL_CTL_ADD);
        }
    }

    void LineMayHaveCome(Waiting &waiting, int op = EPOLL_CTL_MOD)
    {
        switch (waiting.connection->TakeArrived()) {
        case TIdTCPConnection::LineArrival::Whole: {
            auto connection = std::move(waiting.connection);
            Forget(waiting);
            server_.HandOver(std::move(connection));
            return;
        }
        case TIdTCPConnection::LineArrival::Failed:
            Drop(waiting);
            return;
        case TIdTCPConnection::LineArrival::Partial:
            break;
        }
        try {
            // One-shot: once handed over, the socket is the serving thread's alone.
            Watch(Fd(waiting), &waiting, EPOLLIN | EPOLLRDHUP | EPOLLONESHOT, op);
        } catch (const NetError &) {
            Drop(waiting);
        }
    }

    static int Fd(const Waiting &waiting) { return waiting.connection->Descriptor(); }

    // Closing the socket also takes it off the event queue.
    void Drop(Waiting &waiting) { Forget(waiting); }

    void Forget(Waiting &waiting)
    {
        --server_.waitingForLine_;
        waiting_.erase(waiting.self);
    }

    // Deadlines come in accept order, so the late ones are at the front.
    void DropLatePeers()
    {
        const Clock::time_point now = Clock::now();
        while (!waiting_.empty() && waiting_.front().deadline <= now)
            Drop(waiting_.front());
    }

    void PauseAccepting()
    {
        ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, server_.listener_.Get(), nullptr);
        pausedUntil_ = Clock::now() + OutOfDescriptorsPause;
    }

    void ResumeAccepting()
    {
        if (!pausedUntil_ || Clock::now() < *pausedUntil_)
            return;
        pausedUntil_.reset();
        try {
            Watch(server_.listener_.Get(), &listenerTag_, EPOLLIN);
        } catch (const NetError &) {
            pausedUntil_ = Clock::now() + OutOfDescriptorsPause;
        }
    }

    TIdTCPServer &server_;
    const std::optional<std::chrono::milliseconds> lineLimit_;
    SocketFd epoll_;
    WakeSignal stop_;
    char listenerTag_ = 0, stopTag_ = 0, reapTag_ = 0;
    std::list<Waiting> waiting_;
    std::optional<Clock::time_point> pausedUntil_;
    std::thread thread_;
};

TIdTCPServer::TIdTCPServer() = default;

TIdTCPServer::TIdTCPServer(int defaultPort, Handler onExecute)
    : defaultPort_(defaultPort), onExecute_(std::move(onExecute))
{
}

TIdTCPServer::~TIdTCPServer()
{
    SetActive(false);
}

bool TIdTCPServer::SetActive(bool on)
{
    if (on == Active())
        return true;
    if (!on) {
        reader_.reset(); // closes the connections still waiting for their line
        listener_.Reset();
        boundPort_ = 0;
        StopWorkers();
        reap_.reset();
        return true;
    }
    // SO_REUSEADDR: a restart must not wait for connections of the last run in TIME_WAIT.
    SocketFd fd = OpenListening(SOCK_STREAM, WirePort(defaultPort_), true, lastError_);
    if (!fd.Valid())
        return false;
    // Non-blocking, so the reader takes every pending peer in one turn.
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) | O_NONBLOCK);
    boundPort_ = LocalPort(fd.Get());
    listener_ = std::move(fd);
    {
        // The threads share a copy taken now, so a later SetOnExecute waits for
        // the next switch-on, and a serving thread never outlives its handler.
        const std::lock_guard lock(workMutex_);
        running_ = std::make_shared<const Handler>(onExecute_);
        limitNow_ = maxConnections_;
        stopping_ = false;
    }
    try {
        reap_ = std::make_unique<WakeSignal>();
        reader_ = std::make_unique<Reader>(*this, lineLimit_);
    } catch (const std::exception &error) {
        lastError_ = std::string("Cannot start the TCP server: ") + error.what();
        reap_.reset();
        listener_.Reset();
        boundPort_ = 0;
        return false;
    }
    return true;
}

void TIdTCPServer::HandOver(std::unique_ptr<TIdTCPConnection> connection)
{
    std::unique_lock lock(workMutex_);
    if (stopping_)
        return;
    queue_.push_back(std::move(connection));
    // A thread that has just finished a request comes back for the next one.
    if (queue_.size() <= idle_ + finishing_) {
        workAvailable_.notify_one();
        return;
    }
    if (limitNow_ != 0 && workers_.size() >= limitNow_)
        return; // served when a thread comes free
    Worker &worker = workers_.emplace_back();
    const auto self = std::prev(workers_.end());
    try {
        worker.thread =
            std::thread([this, self, onExecute = running_] { WorkerLoop(self, onExecute); });
    } catch (const std::system_error &) {
        workers_.erase(self);
        if (workers_.empty())
            queue_.pop_back(); // no thread to serve it: the peer sees the connection close
    }
}

void TIdTCPServer::WorkerLoop(std::list<Worker>::iterator self, const SharedHandler &onExecute)
{
    std::unique_lock lock(workMutex_);
    for (;;) {
        if (queue_.empty() && !stopping_) {
            ++idle_;
            const bool woken = workAvailable_.wait_for(
                lock, IdleThreadLife, [this] { return !queue_.empty() || stopping_; });
            --idle_;
            if (!woken)
                break;
        }
        if (stopping_)
            break;
        std::unique_ptr<TIdTCPConnection> connection = std::move(queue_.front());
        queue_.pop_front();
        self->current = connection.get();
        lock.unlock();
        try {
            if (*onExecute)
                (*onExecute)(*connection);
        } catch (...) {
            // A failed request ends its connection without a reply; the server goes on.
        }
        lock.lock();
        self->current = nullptr;
        ++finishing_; // before the close, which lets the peer send its next request
        lock.unlock();
        connection->Close();
        connection.reset(); // the descriptor goes back now, not with the next peer
        lock.lock();
        --finishing_;
    }
    // Ended: the reader (or the switch-off) joins this thread.
    exited_.splice(exited_.end(), workers_, self);
    workersChanged_.notify_all();
    reap_->Raise();
}

void TIdTCPServer::JoinExited()
{
    std::list<Worker> done;
    {
        const std::lock_guard lock(workMutex_);
        done.splice(done.end(), exited_);
    }
    for (Worker &worker : done)
        worker.thread.join();
}

void TIdTCPServer::StopWorkers()
{
    std::deque<std::unique_ptr<TIdTCPConnection>> unserved;
    {
        std::unique_lock lock(workMutex_);
        stopping_ = true;
        unserved.swap(queue_);
        for (const Worker &worker : workers_)
            if (worker.current != nullptr)
                worker.current->Close();
        workAvailable_.notify_all();
        workersChanged_.wait(lock, [this] { return workers_.empty(); });
    }
    unserved.clear();
    JoinExited();
    const std::lock_guard lock(workMutex_);
    running_.reset();
}

TIdTCPServer::Load TIdTCPServer::CurrentLoad() const
{
    Load load;
    load.waitingForLine = waitingForLine_.load();
    const std::lock_guard lock(workMutex_);
    load.queued = queue_.size();
    load.threads = workers_.size();
    for (const Worker &worker : workers_)
        load.serving += worker.current != nullptr ? 1 : 0;
    return load;
}

} // namespace platform
