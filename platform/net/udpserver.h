// A UDP server on every local IPv4 address whose datagrams are read and
// handled on the window thread (the application object's thread), one at a
// time, in the order they arrive: no thread of its own hands them over.
#pragma once

#include "platform/net/netcommon.h"
#include "platform/net/socketfd.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class TIdUDPServer
{
public:
    using ReadHandler =
        std::function<void(const QByteArray &data, const std::string &peerIp, quint16 peerPort)>;
    static constexpr std::size_t DefaultBufferSize = 8192;
    static constexpr std::size_t MaxBufferSize = 65536;

    TIdUDPServer() = default;
    TIdUDPServer(int defaultPort, ReadHandler onUDPRead);
    ~TIdUDPServer();
    TIdUDPServer(const TIdUDPServer &) = delete;
    TIdUDPServer &operator=(const TIdUDPServer &) = delete;

    // These take effect at the next switch-on. The port is cut to 16 bits; 0
    // lets the system choose (see BoundPort).
    void SetDefaultPort(int port) { defaultPort_ = port; }
    int DefaultPort() const { return defaultPort_; }
    void SetOnUDPRead(ReadHandler onUDPRead) { onUDPRead_ = std::move(onUDPRead); }
    // The receive buffer (1 to MaxBufferSize bytes). A longer datagram is
    // dropped unless cutting is on, in which case only its first bytes are
    // handled. Nothing is ever read past the buffer.
    void SetBufferSize(std::size_t bytes);
    std::size_t BufferSize() const { return bufferSize_; }
    void SetCutLongDatagrams(bool cut) { cutLong_ = cut; }
    bool CutLongDatagrams() const { return cutLong_; }

    // Switching on binds the port and starts the listener; it needs the
    // application object, whose thread runs the handler. A failure returns
    // false, leaves the server off and usable, and LastError() says why.
    // Switching off (from any thread) drops datagrams not yet handled; once it
    // returns the handler is not called again. From a thread other than the
    // window thread it waits for a handler that is running, so that handler
    // must not wait for the switching thread.
    bool SetActive(bool on);
    bool Active() const { return delivery_ != nullptr; }
    quint16 BoundPort() const { return boundPort_; }
    const std::string &LastError() const { return lastError_; }

private:
    class Delivery;

    int defaultPort_ = 0;
    ReadHandler onUDPRead_;
    std::size_t bufferSize_ = DefaultBufferSize;
    bool cutLong_ = false;
    std::string lastError_;
    quint16 boundPort_ = 0;

    std::shared_ptr<Delivery> delivery_;
};

} // namespace platform
