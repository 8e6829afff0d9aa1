#include "platform/net/tcpconnection.h"

#include "platform/net/sockethelpers_p.h"

#include <QIODevice>
#include <array>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace platform {

namespace {
constexpr std::size_t ReceiveChunk = 64 * 1024;

// Up to size bytes into `into`; 0 when the peer has closed. What has already
// arrived is taken without a wait, so a stream costs one call per chunk.
std::size_t Receive(int fd, const std::atomic<bool> &closed, char *into, std::size_t size,
                    const Waits &waits, const char *what)
{
    for (;;) {
        if (closed.load())
            throw NetError(std::string("Connection closed while ") + what);
        ssize_t got = 0;
        do {
            got = ::recv(fd, into, size, MSG_DONTWAIT);
        } while (got < 0 && errno == EINTR);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        const int err = errno;
        if (err != EAGAIN && err != EWOULDBLOCK)
            throw NetError(std::string("Connection broken while ") + what + ": " + ErrnoText(err));
        WaitReady(fd, POLLIN, waits, what);
    }
}
} // namespace

TIdTCPConnection::TIdTCPConnection(SocketFd fd, std::string peerIp)
    : fd_(std::move(fd)), peerIp_(std::move(peerIp))
{
}

bool TIdTCPConnection::ReceiveMore(const Waits &waits, const char *what)
{
    const std::size_t old = pending_.size();
    pending_.resize(old + ReceiveChunk);
    std::size_t got = 0;
    try {
        got = Receive(fd_.Get(), closed_, pending_.data() + old, ReceiveChunk, waits, what);
    } catch (...) {
        pending_.resize(old);
        throw;
    }
    pending_.resize(old + got);
    return got > 0;
}

std::string TIdTCPConnection::ReadLn(const Waits &waits)
{
    std::size_t searched = 0;
    for (;;) {
        const std::size_t lf = pending_.find('\n', searched);
        if (lf != std::string::npos) {
            if (lf > MaxLineLength)
                throw NetError("Line longer than " + std::to_string(MaxLineLength) + " bytes");
            std::string line = pending_.substr(0, lf);
            pending_.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        if (pending_.size() > MaxLineLength)
            throw NetError("Line longer than " + std::to_string(MaxLineLength) + " bytes");
        searched = pending_.size();
        if (!ReceiveMore(waits, "reading a line"))
            throw NetError("Connection closed before the end of a line");
    }
}

TIdTCPConnection::LineArrival TIdTCPConnection::TakeArrived()
{
    // Small steps: a peer that sends a byte at a time must not cost a large
    // buffer per connection.
    std::array<char, 4096> chunk{};
    for (;;) {
        if (closed_.load())
            return LineArrival::Failed;
        ssize_t got = 0;
        do {
            got = ::recv(fd_.Get(), chunk.data(), chunk.size(), MSG_DONTWAIT);
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? LineArrival::Partial
                                                           : LineArrival::Failed;
        if (got == 0)
            return LineArrival::Failed;
        const std::size_t searched = pending_.size();
        pending_.append(chunk.data(), static_cast<std::size_t>(got));
        const std::size_t lf = pending_.find('\n', searched);
        if (lf != std::string::npos)
            return lf > MaxLineLength ? LineArrival::Failed : LineArrival::Whole;
        if (pending_.size() > MaxLineLength)
            return LineArrival::Failed;
    }
}

std::uint64_t TIdTCPConnection::ReadUntilClose(const ChunkSink &sink, const Waits &waits)
{
    std::uint64_t total = 0;
    if (!pending_.empty()) {
        // Moved out before the sink runs, so no byte is handed over twice.
        const std::string chunk = std::move(pending_);
        pending_.clear();
        total += chunk.size();
        sink(QByteArrayView(chunk.data(), static_cast<qsizetype>(chunk.size())));
    }
    // One buffer for the whole stream: it stays in the cache, and nothing is
    // allocated per chunk.
    std::vector<char> buffer(ReceiveChunk);
    for (;;) {
        const std::size_t got = Receive(fd_.Get(), closed_, buffer.data(), buffer.size(), waits,
                                        "reading until the peer closes");
        if (got == 0)
            return total;
        total += got;
        sink(QByteArrayView(buffer.data(), static_cast<qsizetype>(got)));
    }
}

std::uint64_t TIdTCPConnection::ReadUntilClose(QIODevice &device, const Waits &waits)
{
    return ReadUntilClose(
        [&device](QByteArrayView chunk) {
            if (device.write(chunk.data(), chunk.size()) != chunk.size())
                throw NetError("Cannot store received bytes: " +
                               device.errorString().toStdString());
        },
        waits);
}

void TIdTCPConnection::WriteLn(QByteArrayView bytes)
{
    // One send: a CR LF sent on its own would wait behind the line for the
    // peer's acknowledgement.
    std::string line;
    line.reserve(static_cast<std::size_t>(bytes.size()) + 2);
    line.append(bytes.data(), static_cast<std::size_t>(bytes.size()));
    line.append("\r\n");
    Write(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
}

void TIdTCPConnection::Write(QByteArrayView bytes)
{
    const char *data = bytes.data();
    auto left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        if (closed_.load())
            throw NetError("Connection closed while writing");
        // MSG_NOSIGNAL: a peer that went away is an error here, not a process signal.
        const ssize_t sent = ::send(fd_.Get(), data, left, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            throw NetError("Connection broken while writing: " + ErrnoText(errno));
        }
        data += sent;
        left -= static_cast<std::size_t>(sent);
    }
}

void TIdTCPConnection::Close()
{
    // shutdown, not close: another thread may still be blocked on the descriptor,
    // and a closed number could be reused under it.
    if (!closed_.exchange(true))
        ::shutdown(fd_.Get(), SHUT_RDWR);
}

} // namespace platform
