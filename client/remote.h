// The client end of the scan protocol without the window: one request line
// exchanged with the scan server, and what the window must do with the reply,
// as an ordered list of effects.
#pragma once

#include "platform/net/netcommon.h"
#include "shared/protocol.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QTimer;

namespace platform {
class TIdTCPClient;
}

namespace client::remote {

// Configured as the server's command port is.
constexpr int CommandPort = wire::CommandPort;
// The one-shot wait between a reply and the next image poll.
constexpr std::chrono::milliseconds PollInterval{4000};
// A connected server that sends nothing for this long counts as gone. The
// exchange has no limit of its own, which would leave the window frozen for
// good behind a server that accepts and never answers.
constexpr std::chrono::milliseconds ReplyLimit{60000};

enum class Command
{
    GetPar,
    StartScan,
    GetImage,
    Other
};
// Field 1 of the request line, compared exactly.
Command CommandOf(const std::string &requestLine);

// The GETIMAGE line for the scan ID, as the poll timer sends it.
std::string GetImageLine(const std::string &scanId);

// Interval PollInterval, stopped; its handler stops it before sending.
void SetUpPollTimer(QTimer &timer, std::chrono::milliseconds interval = PollInterval);

// A decimal number with the given decimal separator: spaces and tabs around
// it, a sign, digits with at most one separator, an exponent; read in 80 bits
// and used for the client's scan areas too. No value otherwise.
std::optional<long double> ParseDecimal(const std::string &text, char separator);

// The effects, each one thing the window does, in the order listed.
struct SetRemoteDescription
{
    std::string text;
};
struct SetPhysicalWidth
{
    long double inches;
};
struct SetPhysicalHeight
{
    long double inches;
};
struct SetRemoteConnected
{
    bool connected;
};
struct ShowScannerStatus
{
};
// Replace the items of the resolution list; select the first, if any.
struct SetResolutions
{
    std::vector<std::string> items;
};
struct SetScanId
{
    std::string id;
};
// Start the poll timer.
struct ArmPoll
{
};
// Start the transfer worker.
struct StartTransfer
{
};
// Let the window handle its pending events before returning.
struct ProcessPendingEvents
{
};
// The text of key in the current language, followed by suffix, in a modal box.
struct ShowMessage
{
    std::string key;
    std::string suffix;
};
// The stop operation of the busy indicator.
struct StopBusy
{
};

using Effect = std::variant<SetRemoteDescription, SetPhysicalWidth, SetPhysicalHeight,
                            SetRemoteConnected, ShowScannerStatus, SetResolutions, SetScanId,
                            ArmPoll, StartTransfer, ProcessPendingEvents, ShowMessage, StopBusy>;

bool operator==(const SetRemoteDescription &a, const SetRemoteDescription &b);
bool operator==(const SetPhysicalWidth &a, const SetPhysicalWidth &b);
bool operator==(const SetPhysicalHeight &a, const SetPhysicalHeight &b);
bool operator==(const SetRemoteConnected &a, const SetRemoteConnected &b);
bool operator==(const ShowScannerStatus &, const ShowScannerStatus &);
bool operator==(const SetResolutions &a, const SetResolutions &b);
bool operator==(const SetScanId &a, const SetScanId &b);
bool operator==(const ArmPoll &, const ArmPoll &);
bool operator==(const StartTransfer &, const StartTransfer &);
bool operator==(const ProcessPendingEvents &, const ProcessPendingEvents &);
bool operator==(const ShowMessage &a, const ShowMessage &b);
bool operator==(const StopBusy &, const StopBusy &);

struct RemoteOutcome
{
    std::vector<Effect> effects;
    // The exchange failed; error says why (not shown to the user).
    bool failed = false;
    std::string error;
};

// What the exchange gave: the reply line, or why there was none.
struct ExchangeResult
{
    std::optional<std::string> reply;
    std::string error;
};

struct ExchangeOptions
{
    int port = CommandPort;
    // Called on the calling thread between the short waits; the window
    // repaints the busy bar there.
    std::function<void()> betweenWaits;
    // For the reply only; connecting is left to the system's own limit.
    std::optional<std::chrono::milliseconds> replyLimit = ReplyLimit;
};

// Drops the client's previous connection, connects to its host, writes the
// line with CR LF and reads one reply line. The connection stays open after a
// reply, as the server closes its side; a failed one is dropped.
ExchangeResult Exchange(platform::TIdTCPClient &client, const std::string &requestLine,
                        const ExchangeOptions &options = {});

// The effects of a reply (or of a failed exchange) to requestLine. host goes
// into the failure message; separator is the locale's decimal separator.
RemoteOutcome Interpret(const std::string &requestLine, const ExchangeResult &result,
                        const std::string &host, char separator);

// Exchange and Interpret together, with the client's host.
RemoteOutcome SendCommand(platform::TIdTCPClient &client, const std::string &requestLine,
                          char separator, const ExchangeOptions &options = {});

// The window's side of the effects.
class OutcomeSink
{
public:
    virtual ~OutcomeSink() = default;
    virtual void SetRemoteDescription(const std::string &text) = 0;
    virtual void SetPhysicalWidth(long double inches) = 0;
    virtual void SetPhysicalHeight(long double inches) = 0;
    virtual void SetRemoteConnected(bool connected) = 0;
    virtual void ShowScannerStatus() = 0;
    virtual void SetResolutions(const std::vector<std::string> &items) = 0;
    virtual void SetScanId(const std::string &id) = 0;
    virtual void ArmPoll() = 0;
    virtual void StartTransfer() = 0;
    virtual void ProcessPendingEvents() = 0;
    virtual void ShowMessage(const std::string &key, const std::string &suffix) = 0;
    virtual void StopBusy() = 0;
};

// Hands every effect to the sink, in order.
void Apply(const RemoteOutcome &outcome, OutcomeSink &sink);

} // namespace client::remote
