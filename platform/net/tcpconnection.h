// One open TCP connection: line reads and writes, whole-buffer writes and
// reading until the peer closes. Used by the server's request handlers and by
// the client.
#pragma once

#include "platform/net/netcommon.h"
#include "platform/net/socketfd.h"

#include <QByteArrayView>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class QIODevice;

namespace platform {

class TIdTCPConnection
{
public:
    // Longest line ReadLn accepts, counted before its LF (a CR there included).
    static constexpr std::size_t MaxLineLength = 16384;
    using ChunkSink = std::function<void(QByteArrayView chunk)>;
    // What TakeArrived found.
    enum class LineArrival
    {
        Whole,   // a line has come in whole: ReadLn returns it without waiting
        Partial, // more is needed
        Failed,  // too long, closed before the LF, or broken: ReadLn would throw
    };

    TIdTCPConnection(SocketFd fd, std::string peerIp);
    TIdTCPConnection(const TIdTCPConnection &) = delete;
    TIdTCPConnection &operator=(const TIdTCPConnection &) = delete;

    // The peer's address as dotted-decimal text.
    const std::string &PeerIP() const { return peerIp_; }

    // The bytes up to the next LF, without the LF and without a CR right before
    // it. Bytes after the LF stay for the next read. Throws NetError when the
    // line is longer than MaxLineLength or the peer closes before an LF.
    std::string ReadLn(const Waits &waits = {});
    // Takes whatever has arrived, without waiting, and says whether a line is
    // there by the rules of ReadLn.
    LineArrival TakeArrived();
    // Hands every byte still to come to sink, chunk by chunk as it arrives,
    // until the peer closes; returns the number of bytes. Throws NetError on a
    // broken connection (and whatever sink throws).
    std::uint64_t ReadUntilClose(const ChunkSink &sink, const Waits &waits = {});
    // The same into a device; a failed device write throws NetError.
    std::uint64_t ReadUntilClose(QIODevice &device, const Waits &waits = {});

    // Writes the bytes, then CR LF.
    void WriteLn(QByteArrayView bytes);
    // Writes the whole buffer, however long. Throws NetError when the
    // connection breaks.
    void Write(QByteArrayView bytes);

    // Ends the connection both ways and wakes a read blocked on it. Safe from
    // any thread; the descriptor itself is released with the object.
    void Close();
    bool Closed() const { return closed_.load(); }
    // For an event queue that watches the socket; the connection keeps it.
    int Descriptor() const { return fd_.Get(); }

private:
    // Receives what has arrived into pending_; false when the peer has closed.
    bool ReceiveMore(const Waits &waits, const char *what);

    SocketFd fd_;
    const std::string peerIp_;
    std::string pending_;
    std::atomic<bool> closed_{false};
};

} // namespace platform
