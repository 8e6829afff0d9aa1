#include "tcpserver.h"

#include "sockethelpers_p.h"

#include <array>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>

namespace platform {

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
    if (on) {
        // SO_REUSEADDR: a restart must not wait for connections of the last run in TIME_WAIT.
        SocketFd fd = OpenListening(SOCK_STREAM, WirePort(defaultPort_), true, lastError_);
        if (!fd.Valid())
            return false;
        try {
            stop_ = std::make_unique<WakeSignal>();
        } catch (const NetError &error) {
            lastError_ = error.what();
            return false;
        }
        boundPort_ = LocalPort(fd.Get());
        listener_ = std::move(fd);
        // The threads share a copy taken now, so a later SetOnExecute waits for the
        // next switch-on, and a connection thread never outlives its handler.
        try {
            acceptThread_ =
                std::thread([this, onExecute = std::make_shared<const Handler>(onExecute_)] {
                    AcceptLoop(onExecute);
                });
        } catch (const std::system_error &error) {
            lastError_ = std::string("Cannot start the TCP server: ") + error.what();
            listener_.Reset();
            stop_.reset();
            boundPort_ = 0;
            return false;
        }
        return true;
    }
    stop_->Raise();
    acceptThread_.join();
    listener_.Reset();
    stop_.reset();
    boundPort_ = 0;
    CloseAllSessions();
    return true;
}

void TIdTCPServer::AcceptLoop(const SharedHandler &onExecute)
{
    for (;;) {
        std::array<pollfd, 2> waits{{{listener_.Get(), POLLIN, 0}, {stop_->Fd(), POLLIN, 0}}};
        const int rc = ::poll(waits.data(), waits.size(), -1);
        if (rc < 0 && errno != EINTR)
            return;
        if (waits[1].revents != 0)
            return;
        JoinFinishedSessions();
        if (waits[0].revents == 0)
            continue;
        if (AtConnectionBound()) {
            // Leave the peer queued; look again shortly for a finished session.
            pollfd stop{stop_->Fd(), POLLIN, 0};
            if (::poll(&stop, 1, 10) > 0)
                return;
            continue;
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        SocketFd fd(
            ::accept4(listener_.Get(), reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC));
        if (!fd.Valid()) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of resources: pause rather than spin on a pending connection.
                pollfd stop{stop_->Fd(), POLLIN, 0};
                if (::poll(&stop, 1, 100) > 0)
                    return;
            }
            continue; // the peer gave up, or a signal came
        }
        StartSession(std::move(fd), AddressText(peer.sin_addr), onExecute);
    }
}

void TIdTCPServer::StartSession(SocketFd fd, const std::string &peerIp,
                                const SharedHandler &onExecute)
{
    const std::lock_guard lock(sessionsMutex_);
    Session &session = sessions_.emplace_back();
    session.connection = std::make_unique<TIdTCPConnection>(std::move(fd), peerIp);
    try {
        session.thread = std::thread([&session, onExecute] {
            try {
                if (*onExecute)
                    (*onExecute)(*session.connection);
            } catch (...) {
                // A failed request ends its connection without a reply; the server goes on.
            }
            session.connection->Close();
            session.finished = true;
        });
    } catch (const std::system_error &) {
        sessions_.pop_back(); // no thread to serve it: the peer sees the connection close
    }
}

bool TIdTCPServer::AtConnectionBound()
{
    const std::size_t bound = maxConnections_.load();
    const std::lock_guard lock(sessionsMutex_);
    return bound != 0 && sessions_.size() >= bound;
}

void TIdTCPServer::JoinFinishedSessions()
{
    std::list<Session> done;
    {
        const std::lock_guard lock(sessionsMutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            const auto next = std::next(it);
            if (it->finished)
                done.splice(done.end(), sessions_, it);
            it = next;
        }
    }
    for (Session &session : done)
        session.thread.join();
}

void TIdTCPServer::CloseAllSessions()
{
    std::list<Session> all;
    {
        const std::lock_guard lock(sessionsMutex_);
        all.splice(all.end(), sessions_);
    }
    for (Session &session : all)
        session.connection->Close();
    for (Session &session : all)
        session.thread.join();
}

} // namespace platform
