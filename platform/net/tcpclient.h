// The client end of a TCP connection: connect to a host, exchange lines, or
// read a stream until the server closes.
#pragma once

#include "platform/net/netcommon.h"
#include "platform/net/tcpconnection.h"

#include <memory>
#include <string>

namespace platform {

class TIdTCPClient
{
public:
    TIdTCPClient() = default;

    void SetHost(std::string host) { host_ = std::move(host); }
    const std::string &Host() const { return host_; }
    // Cut to 16 bits when connecting.
    void SetPort(int port) { port_ = port; }
    int Port() const { return port_; }

    // Connects to Host() and Port(), dropping any connection still open. The
    // host is a dotted IPv4 address or a name. Throws NetError for an empty or
    // unknown host, a refused or failed connection, or a passed limit.
    void Connect(const Waits &waits = {});
    void Connect(const std::string &host, int port, const Waits &waits = {});
    bool Connected() const { return connection_ != nullptr; }
    void Disconnect() { connection_.reset(); }

    // As TIdTCPConnection; all throw NetError when not connected.
    void WriteLn(QByteArrayView bytes);
    void Write(QByteArrayView bytes);
    std::string ReadLn(const Waits &waits = {});
    std::uint64_t ReadUntilClose(const TIdTCPConnection::ChunkSink &sink, const Waits &waits = {});
    std::uint64_t ReadUntilClose(QIODevice &device, const Waits &waits = {});

private:
    TIdTCPConnection &Connection();

    std::string host_;
    int port_ = 0;
    std::unique_ptr<TIdTCPConnection> connection_;
};

} // namespace platform
