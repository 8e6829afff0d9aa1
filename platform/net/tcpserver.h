// A TCP server that listens on every local IPv4 address and serves each
// accepted connection on a thread of its own.
#pragma once

#include "socketfd.h"
#include "tcpconnection.h"

#include <QtGlobal>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class TIdTCPServer
{
public:
    // Runs on the connection's own thread. The connection is closed when it
    // returns; an exception it throws closes the connection as well.
    using Handler = std::function<void(TIdTCPConnection &connection)>;

    TIdTCPServer() = default;
    TIdTCPServer(int defaultPort, Handler onExecute);
    ~TIdTCPServer();
    TIdTCPServer(const TIdTCPServer &) = delete;
    TIdTCPServer &operator=(const TIdTCPServer &) = delete;

    // Both take effect at the next switch-on. The port is cut to 16 bits; 0
    // lets the system choose (see BoundPort).
    void SetDefaultPort(int port) { defaultPort_ = port; }
    int DefaultPort() const { return defaultPort_; }
    void SetOnExecute(Handler onExecute) { onExecute_ = std::move(onExecute); }
    // At most this many connections are served at once (0: no bound); further
    // ones wait in the listen queue until a connection ends.
    void SetMaxConnections(std::size_t count) { maxConnections_ = count; }
    std::size_t MaxConnections() const { return maxConnections_; }

    // Switching on binds and listens; a failure returns false, leaves the
    // server off and usable, and LastError() says why. Switching off stops
    // listening, closes every open connection and waits for the connection
    // threads to end, so it must not be called from a handler, nor from a
    // thread a handler waits for.
    bool SetActive(bool on);
    bool Active() const { return listener_.Valid(); }
    // The port listened on, 0 while off.
    quint16 BoundPort() const { return boundPort_; }
    const std::string &LastError() const { return lastError_; }

private:
    // One accepted connection and the thread serving it.
    struct Session
    {
        std::unique_ptr<TIdTCPConnection> connection;
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    using SharedHandler = std::shared_ptr<const Handler>;

    void AcceptLoop(const SharedHandler &onExecute);
    void StartSession(SocketFd fd, const std::string &peerIp, const SharedHandler &onExecute);
    void JoinFinishedSessions();
    void CloseAllSessions();

    bool AtConnectionBound();

    int defaultPort_ = 0;
    std::atomic<std::size_t> maxConnections_{0};
    Handler onExecute_;
    std::string lastError_;
    quint16 boundPort_ = 0;

    SocketFd listener_;
    std::unique_ptr<WakeSignal> stop_;
    std::thread acceptThread_;

    std::mutex sessionsMutex_;
    std::list<Session> sessions_;
};

} // namespace platform
