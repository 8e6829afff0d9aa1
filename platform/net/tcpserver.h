// A TCP server that listens on every local IPv4 address and serves each
// accepted connection on a thread of its own, taken from a pool of reused
// threads. One thread at a time accepts, and can wait for each connection's
// first line so that a silent or slow peer holds no serving thread; the thread
// that finds a line serves it itself once another has taken over the waiting.
#pragma once

#include "platform/net/socketfd.h"
#include "platform/net/tcpconnection.h"

#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform {

class TIdTCPServer
{
public:
    // Runs on a serving thread. The connection is closed when it returns; an
    // exception it throws closes the connection as well.
    using Handler = std::function<void(TIdTCPConnection &connection)>;

    // How long a serving thread with nothing to do waits before it ends.
    static constexpr std::chrono::milliseconds IdleThreadLife{1000};

    TIdTCPServer();
    TIdTCPServer(int defaultPort, Handler onExecute);
    ~TIdTCPServer();
    TIdTCPServer(const TIdTCPServer &) = delete;
    TIdTCPServer &operator=(const TIdTCPServer &) = delete;

    // These take effect at the next switch-on. The port is cut to 16 bits; 0
    // lets the system choose (see BoundPort).
    void SetDefaultPort(int port) { defaultPort_ = port; }
    int DefaultPort() const { return defaultPort_; }
    void SetOnExecute(Handler onExecute) { onExecute_ = std::move(onExecute); }
    // With a limit, a connection's handler runs only once its first line has
    // arrived whole (so its ReadLn returns at once); a peer that has not sent
    // it within the limit, counted from the accept, that sends a line longer
    // than TIdTCPConnection::MaxLineLength, or that closes first, is closed
    // without its handler running. Without one the handler runs on accept.
    void SetFirstLineLimit(std::optional<std::chrono::milliseconds> limit) { lineLimit_ = limit; }

    // At most this many handlers run at once (0: no bound); further
    // connections wait their turn, accepted. One thread more waits for
    // connections meanwhile.
    void SetMaxConnections(std::size_t count) { maxConnections_ = count; }
    std::size_t MaxConnections() const { return maxConnections_; }

    // Switching on binds and listens; a failure returns false, leaves the
    // server off and usable, and LastError() says why. Switching off stops
    // listening, closes every open connection and waits for the serving
    // threads to end, so it must not be called from a handler, nor from a
    // thread a handler waits for.
    bool SetActive(bool on);
    bool Active() const { return listener_.Valid(); }
    // The port listened on, 0 while off.
    quint16 BoundPort() const { return boundPort_; }
    const std::string &LastError() const { return lastError_; }

    // What the server holds now.
    struct Load
    {
        std::size_t waitingForLine = 0; // accepted, first line not in yet
        std::size_t queued = 0;         // waiting for a serving thread
        std::size_t serving = 0;        // in a handler
        std::size_t threads = 0;        // threads alive beside the one that accepts
    };
    Load CurrentLoad() const;

private:
    class Reader;
    struct Worker
    {
        std::thread thread;
        TIdTCPConnection *current = nullptr;
    };
    using SharedHandler = std::shared_ptr<const Handler>;
    using Lock = std::unique_lock<std::mutex>;

    void ThreadLoop(std::list<Worker>::iterator self, const SharedHandler &onExecute);
    // Waits for connections until one is to be served by this thread, which
    // then no longer leads and counts as serving; null when switching off.
    std::unique_ptr<TIdTCPConnection> Lead(Lock &lock);
    bool MayServeMore() const { return limitNow_ == 0 || serving_ < limitNow_; }
    std::size_t ServableQueued() const;
    // Wakes or starts threads for the work nobody has taken: leading, and the
    // queued connections within the bound. False when a thread could not start.
    bool Dispatch(Lock &lock);
    void JoinExited();
    void StopThreads();

    int defaultPort_ = 0;
    std::size_t maxConnections_ = 0;
    std::optional<std::chrono::milliseconds> lineLimit_;
    Handler onExecute_;
    std::string lastError_;
    quint16 boundPort_ = 0;

    SocketFd listener_;
    // Raised by a thread that has ended, so the leading thread joins it.
    std::unique_ptr<WakeSignal> reap_;
    // Used by the leading thread alone.
    std::unique_ptr<Reader> reader_;

    // The threads, all under workMutex_.
    mutable std::mutex workMutex_;
    std::condition_variable workAvailable_;
    std::condition_variable workersChanged_;
    std::deque<std::unique_ptr<TIdTCPConnection>> queue_;
    std::list<Worker> workers_, exited_;
    SharedHandler running_;
    bool leading_ = false; // a thread waits for connections, or is about to
    std::size_t idle_ = 0;
    std::size_t returning_ = 0; // started, or between a request and the next look for work
    std::size_t serving_ = 0;
    std::size_t limitNow_ = 0;
    bool stopping_ = false;
    std::atomic<std::size_t> waitingForLine_{0};
};

} // namespace platform
