#include "platform/net/tcpserver.h"

#include "platform/net/sockethelpers_p.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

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

// The events of the listener and of the connections whose first line is not
// in yet, used by the one thread that leads at the time. With a first-line
// limit, peers that are slow to send cost a descriptor and a few bytes, never
// a serving thread.
class TIdTCPServer::Reader
{
public:
    using Ready = std::vector<std::unique_ptr<TIdTCPConnection>>;

    Reader(TIdTCPServer &server, std::optional<std::chrono::milliseconds> lineLimit)
        : server_(server), lineLimit_(lineLimit), epoll_(::epoll_create1(EPOLL_CLOEXEC))
    {
        if (!epoll_.Valid())
            throw NetError("Cannot create an event queue: " + ErrnoText(errno));
        Watch(server_.listener_.Get(), &listenerTag_, EPOLLIN);
        Watch(stop_.Fd(), &stopTag_, EPOLLIN);
        Watch(server_.reap_->Fd(), &reapTag_, EPOLLIN);
    }
    ~Reader() { server_.waitingForLine_ = 0; }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // Any thread; once raised, NextReady returns nothing for good.
    void Stop() { stop_.Raise(); }

    // Waits until connections are ready for their handler; none when stopped.
    Ready NextReady()
    {
        std::array<epoll_event, 64> events{};
        for (;;) {
            const int count = ::epoll_wait(epoll_.Get(), events.data(),
                                           static_cast<int>(events.size()), NextTimeOutMs());
            if (count < 0 && errno != EINTR)
                return {};
            bool accept = false;
            for (int i = 0; i < count; ++i) {
                void *const tag = events[static_cast<std::size_t>(i)].data.ptr;
                if (tag == &stopTag_)
                    return {};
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
            if (!ready_.empty())
                return std::exchange(ready_, {});
        }
    }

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
                    // accept4 wants a descriptor before it looks for a peer:
                    // with none pending there is nobody to make room for.
                    if (!PeerPending())
                        return;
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
                ready_.push_back(std::move(connection));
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

    bool PeerPending() const
    {
        pollfd listener{server_.listener_.Get(), POLLIN, 0};
        return ::poll(&listener, 1, 0) == 1 && (listener.revents & POLLIN) != 0;
    }

    void LineMayHaveCome(Waiting &waiting, int op = EPOLL_CTL_MOD)
    {
        switch (waiting.connection->TakeArrived()) {
        case TIdTCPConnection::LineArrival::Whole:
            ready_.push_back(std::move(waiting.connection));
            Forget(waiting);
            return;
        case TIdTCPConnection::LineArrival::Failed:
            Drop(waiting);
            return;
        case TIdTCPConnection::LineArrival::Partial:
            break;
        }
        try {
            // One-shot: once ready, the socket is its serving thread's alone.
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
    Ready ready_;
    std::optional<Clock::time_point> pausedUntil_;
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
        StopThreads();
        reader_.reset(); // closes the connections still waiting for their line
        listener_.Reset();
        boundPort_ = 0;
        reap_.reset();
        return true;
    }
    // SO_REUSEADDR: a restart must not wait for connections of the last run in TIME_WAIT.
    SocketFd fd = OpenListening(SOCK_STREAM, WirePort(defaultPort_), true, lastError_);
    if (!fd.Valid())
        return false;
    // Non-blocking, so the leading thread takes every pending peer in one turn.
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) | O_NONBLOCK);
    boundPort_ = LocalPort(fd.Get());
    listener_ = std::move(fd);
    try {
        reap_ = std::make_unique<WakeSignal>();
        reader_ = std::make_unique<Reader>(*this, lineLimit_);
    } catch (const std::exception &error) {
        lastError_ = std::string("Cannot start the TCP server: ") + error.what();
        reader_.reset();
        reap_.reset();
        listener_.Reset();
        boundPort_ = 0;
        return false;
    }
    // The threads share a copy taken now, so a later SetOnExecute waits for
    // the next switch-on, and a thread never outlives its handler.
    Lock lock(workMutex_);
    running_ = std::make_shared<const Handler>(onExecute_);
    limitNow_ = maxConnections_;
    stopping_ = false;
    leading_ = false;
    if (!Dispatch(lock)) {
        lastError_ = "Cannot start the TCP server: no thread to accept connections";
        running_.reset();
        lock.unlock();
        reader_.reset();
        reap_.reset();
        listener_.Reset();
        boundPort_ = 0;
        return false;
    }
    return true;
}

std::size_t TIdTCPServer::ServableQueued() const
{
    if (limitNow_ == 0)
        return queue_.size();
    return serving_ >= limitNow_ ? 0 : std::min(queue_.size(), limitNow_ - serving_);
}

bool TIdTCPServer::Dispatch(Lock &lock)
{
    (void)lock;
    if (stopping_)
        return true;
    const std::size_t jobs = (leading_ ? 0 : 1) + ServableQueued();
    // A thread on its way back looks for work before it sleeps; an idle one
    // must be woken.
    std::size_t takers = idle_ + returning_;
    for (std::size_t i = returning_; i < jobs && i < takers; ++i)
        workAvailable_.notify_one();
    // One thread more than the bound: the one that leads.
    while (takers < jobs && (limitNow_ == 0 || workers_.size() <= limitNow_)) {
        Worker &worker = workers_.emplace_back();
        const auto self = std::prev(workers_.end());
        try {
            worker.thread =
                std::thread([this, self, onExecute = running_] { ThreadLoop(self, onExecute); });
        } catch (const std::system_error &) {
            workers_.erase(self);
            return false;
        }
        ++returning_;
        ++takers;
    }
    return takers >= jobs;
}

std::unique_ptr<TIdTCPConnection> TIdTCPServer::Lead(Lock &lock)
{
    leading_ = true;
    for (;;) {
        lock.unlock();
        Reader::Ready ready = reader_->NextReady();
        lock.lock();
        if (ready.empty() || stopping_) {
            leading_ = false;
            lock.unlock();
            ready.clear(); // unserved: the peers see the close
            lock.lock();
            return nullptr;
        }
        std::unique_ptr<TIdTCPConnection> mine;
        if (MayServeMore()) {
            mine = std::move(ready.front());
            ready.erase(ready.begin());
        }
        for (auto &connection : ready)
            queue_.push_back(std::move(connection));
        if (mine) {
            // Another thread waits for connections while this one serves.
            leading_ = false;
            ++serving_;
            if (Dispatch(lock))
                return mine;
            --serving_;
            leading_ = true;
            queue_.push_front(std::move(mine));
        }
        if (!Dispatch(lock) && serving_ == 0 && idle_ + returning_ == 0)
            queue_.clear(); // no thread to serve them: the peers see the connection close
    }
}

void TIdTCPServer::ThreadLoop(std::list<Worker>::iterator self, const SharedHandler &onExecute)
{
    Lock lock(workMutex_);
    --returning_;
    for (;;) {
        if (stopping_)
            break;
        std::unique_ptr<TIdTCPConnection> connection;
        if (!leading_) {
            connection = Lead(lock);
            if (!connection)
                break;
        } else if (ServableQueued() > 0) {
            connection = std::move(queue_.front());
            queue_.pop_front();
            ++serving_;
        } else {
            ++idle_;
            const bool woken = workAvailable_.wait_for(lock, IdleThreadLife, [this] {
                return stopping_ || !leading_ || ServableQueued() > 0;
            });
            --idle_;
            if (!woken)
                break;
            continue;
        }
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
        --serving_;
        ++returning_; // before the close, which lets the peer send its next request
        lock.unlock();
        connection->Close();
        connection.reset(); // the descriptor goes back now, not with the next peer
        lock.lock();
        --returning_;
    }
    // Ended: the leading thread (or the switch-off) joins this thread.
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

void TIdTCPServer::StopThreads()
{
    std::deque<std::unique_ptr<TIdTCPConnection>> unserved;
    {
        Lock lock(workMutex_);
        stopping_ = true;
        unserved.swap(queue_);
        for (const Worker &worker : workers_)
            if (worker.current != nullptr)
                worker.current->Close();
        workAvailable_.notify_all();
        reader_->Stop();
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
    // Beside the thread that leads, or the one about to.
    load.threads = workers_.empty() ? 0 : workers_.size() - 1;
    for (const Worker &worker : workers_)
        load.serving += worker.current != nullptr ? 1 : 0;
    return load;
}

} // namespace platform
