// Small POSIX helpers shared by the socket classes; not part of the layer's face.
#pragma once

#include "platform/net/netcommon.h"
#include "platform/net/socketfd.h"

#include <QtGlobal>
#include <netinet/in.h>
#include <string>
#include <vector>

namespace platform {

std::string ErrnoText(int err);

sockaddr_in Ipv4Address(in_addr address, quint16 port);
std::string AddressText(const in_addr &address);

// The IPv4 addresses of a dotted address or a host name; throws NetError for
// an empty or unknown host.
std::vector<in_addr> ResolveIpv4(const std::string &host, int socketType);

// The local port a socket is bound to (0 when unknown).
quint16 LocalPort(int fd);

// A socket of the given type bound to every local IPv4 address on port, and
// listening when it is a stream socket. On failure it is invalid and error
// says why, e.g. "Cannot listen on TCP port 395: Permission denied", with the
// setcap command to run when a port below 1024 is refused.
SocketFd OpenListening(int socketType, quint16 port, bool reuseAddress, std::string &error);

// Blocks until fd is ready for events (or has failed or hung up), in the way
// waits asks for; throws NetError naming what when the limit passes.
void WaitReady(int fd, short events, const Waits &waits, const char *what);

} // namespace platform
