// What every part of the socket layer shares: port numbers as they reach the
// wire, the error the connection operations throw, and how a caller waits.
#pragma once

#include <QtGlobal>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace platform {

// Configured port numbers may exceed 16 bits (197003); only the low 16 bits
// reach the wire (395).
constexpr quint16 WirePort(int configured)
{
    return static_cast<quint16>(static_cast<unsigned int>(configured) & 0xFFFFu);
}

// Thrown by connection operations (connect, read, write) with a text that says
// what failed and why.
class NetError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// How a blocking operation waits. By default it waits without limit and
// without waking up. With betweenWaits it waits in short steps (WaitStep) and
// calls betweenWaits on the calling thread after every step that ended without
// progress, so a window thread can repaint while it blocks.
struct Waits
{
    static constexpr std::chrono::milliseconds WaitStep{50};

    std::function<void()> betweenWaits;
    // None: no limit. Otherwise a wait for the peer that lasts this long throws
    // NetError (each wait on its own, like a read time-out).
    std::optional<std::chrono::milliseconds> limit;
};

} // namespace platform
