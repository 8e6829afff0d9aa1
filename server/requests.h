// Serving the scan protocol and answering discovery probes: what a connection
// thread and the discovery handler do, apart from the window they report to.
#pragma once

#include "server/scanjob.h"

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <string>

namespace platform {
class TIdTCPConnection;
}

namespace requests {

// Bounds of the service that the peers never see: the request line must have
// come in whole within this time of the accept.
constexpr std::chrono::seconds RequestLineTimeOut{30};

// What a connection thread needs of the window. Each call runs on the window
// thread and returns when it has run there; false (or an empty optional) when
// the window is gone, and the connection then ends without more output.
class WindowPort
{
public:
    virtual ~WindowPort() = default;
    virtual bool Log(const std::string &text) = 0;
    virtual bool ParamsText(std::string &text) = 0;
    virtual bool ArmDeferredStart() = 0;
    virtual bool DisarmPickup() = 0;
};

// Serves the one request of a connection. Throws NetError when the line does
// not arrive (too long, closed, too slow) or the connection breaks; the
// connection is then closed without a reply.
void ServeConnection(platform::TIdTCPConnection &connection, scanjob::ScanJob &job,
                     WindowPort &window, char decimalSeparator);

// The discovery datagrams.
constexpr std::size_t ReplyBufferSize = 1001;
bool IsDiscoveryProbe(const QByteArray &datagram);
// The reply header, the description, "  (", the product name, ")". A text
// longer than the datagram has room for is cut at 997 bytes.
QByteArray DiscoveryReply(const std::string &description, const std::string &productName);

} // namespace requests
