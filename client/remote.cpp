/*
 * Talks to the scan server, one request line and one reply line per connection, and turns each
 * reply into a list of effects. Exchange does the network part and reports failure as a missing
 * reply; Interpret reads the reply by the kind of request and touches neither network nor window;
 * Apply then plays the effects on a sink in their order. That order matters, because a failure
 * found midway adds its effects after those already recorded.
 */
#include "client/remote.h"

#include "platform/net/tcpclient.h"
#include "shared/numberparse.h"
#include "shared/rutinok.h"

#include <QTimer>
#include <limits>
#include <utility>

namespace client::remote {

namespace {

// The failure path, after whatever the reply had already changed.
void Fail(RemoteOutcome &outcome, std::string why, const std::string &host)
{
    outcome.failed = true;
    // The text came by value, so a caller may pass outcome.error itself, as Interpret does for
    // GetPar.
    outcome.error = std::move(why);
    outcome.effects.emplace_back(SetRemoteConnected{false});
    outcome.effects.emplace_back(StopBusy{});
    outcome.effects.emplace_back(ShowMessage{"m022", " ( " + host + " )"});
    outcome.effects.emplace_back(ShowScannerStatus{});
}

// False when a number cannot be read; the effects up to there stay.
bool InterpretGetPar(const std::string &reply, char separator, RemoteOutcome &outcome)
{
    // A reply with another keyword returns true with no effects: it is ignored, not treated as a
    // failure.
    const wire::ReadLine line(reply);
    if (line.Keyword() != wire::Ok)
        return true;
    outcome.effects.emplace_back(SetRemoteDescription{line.Field(0)});
    const std::string widthText = line.Field(1);
    const std::optional<long double> width = ParseDecimal(widthText, separator);
    if (!width) {
        outcome.error = "Bed width is not a number: \"" + widthText + "\"";
        return false;
    }
    // Recorded before the height is read, so a bad height still leaves the new description and
    // width in force. The connected flag waits until both numbers are good.
    outcome.effects.emplace_back(SetPhysicalWidth{*width});
    const std::string heightText = line.Field(2);
    const std::optional<long double> height = ParseDecimal(heightText, separator);
    if (!height) {
        outcome.error = "Bed height is not a number: \"" + heightText + "\"";
        return false;
    }
    outcome.effects.emplace_back(SetPhysicalHeight{*height});
    outcome.effects.emplace_back(SetRemoteConnected{true});
    outcome.effects.emplace_back(ShowScannerStatus{});

    const std::string list = line.Field(3);
    SetResolutions resolutions;
    // One pass over the list, field after field as GetField numbers them; a
    // reply line is at most 16384 bytes, far fewer fields than such a number holds.
    rutinok::FieldReader items(list, '#');
    // The first empty item ends the list, so "300#600##1200" gives 300 and 600. The bound stops
    // the 16-bit counter at 65535, before it could wrap to 0 and loop on.
    for (std::uint16_t i = 1; i < std::numeric_limits<std::uint16_t>::max(); ++i) {
        const std::string_view item = items.Next();
        if (item.empty())
            break;
        resolutions.items.emplace_back(item);
    }
    outcome.effects.emplace_back(std::move(resolutions));
    return true;
}

void InterpretStartScan(const std::string &reply, RemoteOutcome &outcome)
{
    const wire::ReadLine line(reply);
    if (line.Keyword() == wire::Ok) {
        outcome.effects.emplace_back(SetScanId{line.Field(0)});
        outcome.effects.emplace_back(ArmPoll{});
        return;
    }
    // Any keyword but Ok counts as a refusal here, unlike in InterpretGetImage, which lets unknown
    // answers pass without effect.
    outcome.effects.emplace_back(ShowMessage{"m020", ""});
    outcome.effects.emplace_back(StopBusy{});
}

void InterpretGetImage(const std::string &reply, RemoteOutcome &outcome)
{
    const std::string answer = wire::ReadLine(reply).Keyword();
    if (answer == wire::Wait) {
        // The scan is not finished: asking for another poll keeps the cycle of GetImage requests
        // going.
        outcome.effects.emplace_back(ArmPoll{});
    } else if (answer == wire::Trans) {
        outcome.effects.emplace_back(StartTransfer{});
        outcome.effects.emplace_back(ProcessPendingEvents{});
    } else if (answer == wire::Err) {
        outcome.effects.emplace_back(ShowMessage{"m021", ""});
        outcome.effects.emplace_back(StopBusy{});
    } else if (answer == wire::Errs) {
        outcome.effects.emplace_back(ShowMessage{"m034", ""});
        outcome.effects.emplace_back(StopBusy{});
    }
    // Anything else: no poll, and the indicator keeps running.
}

} // namespace

// The reply is read according to the request that caused it, so the keyword is taken back out of
// the request line; its other fields play no part.
Command CommandOf(const std::string &requestLine)
{
    const std::string keyword = wire::ReadLine(requestLine).Keyword();
    if (keyword == wire::GetPar)
        return Command::GetPar;
    if (keyword == wire::StartScan)
        return Command::StartScan;
    if (keyword == wire::GetImage)
        return Command::GetImage;
    return Command::Other;
}

std::string GetImageLine(const std::string &scanId)
{
    return wire::BuildLine({wire::GetImage, scanId});
}

// Leaves the timer stopped; once started it repeats until something stops it.
void SetUpPollTimer(QTimer &timer, std::chrono::milliseconds interval)
{
    timer.stop();
    timer.setSingleShot(false);
    timer.setInterval(interval);
}

std::optional<long double> ParseDecimal(const std::string &text, char separator)
{
    return numberparse::ParseDecimal(
        text, {separator, numberparse::Blanks::SpacesAndTabs, numberparse::Precision::Extended});
}

// Each request gets a fresh connection. On success it stays open until the next call closes it.
// Only NetError becomes a result; other exceptions reach the caller.
ExchangeResult Exchange(platform::TIdTCPClient &client, const std::string &requestLine,
                        const ExchangeOptions &options)
{
    const platform::Waits connectWaits{options.betweenWaits, std::nullopt};
    // The reply limit applies to the read alone; connecting is given no limit of its own.
    const platform::Waits replyWaits{options.betweenWaits, options.replyLimit};
    ExchangeResult result;
    try {
        // Closing a leftover connection keeps an unread answer to an earlier request from being
        // taken for this one's.
        if (client.Connected())
            client.Disconnect();
        client.SetPort(options.port);
        client.Connect(connectWaits);
        // Needs a name of its own: the view passed to Write does not own the bytes, so the string
        // must live through the call.
        const std::string bytes = wire::Terminated(requestLine);
        client.Write(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
        result.reply = client.ReadLn(replyWaits);
    } catch (const platform::NetError &error) {
        // An exception skips the assignment of reply, and its absence is what Interpret takes as
        // failure. A reply that is an empty line still counts as received.
        client.Disconnect();
        result.error = error.what();
    }
    return result;
}

RemoteOutcome Interpret(const std::string &requestLine, const ExchangeResult &result,
                        const std::string &host, char separator)
{
    RemoteOutcome outcome;
    if (!result.reply) {
        Fail(outcome, result.error, host);
        return outcome;
    }
    const std::string &reply = *result.reply;
    switch (CommandOf(requestLine)) {
    case Command::GetPar:
        if (!InterpretGetPar(reply, separator, outcome))
            Fail(outcome, outcome.error, host);
        break;
    case Command::StartScan:
        InterpretStartScan(reply, outcome);
        break;
    case Command::GetImage:
        InterpretGetImage(reply, outcome);
        break;
    case Command::Other:
        break; // read and dropped
    }
    return outcome;
}

// Nothing is shown or stored here; the caller has to pass the outcome to Apply for it to take
// effect.
RemoteOutcome SendCommand(platform::TIdTCPClient &client, const std::string &requestLine,
                          char separator, const ExchangeOptions &options)
{
    return Interpret(requestLine, Exchange(client, requestLine, options), client.Host(), separator);
}

namespace {

// Maps each effect type to one sink call. There is no catch-all overload, so a new kind of effect
// needs its own line here before std::visit compiles.
class Applier
{
public:
    explicit Applier(OutcomeSink &sink) : sink_(sink) {}
    void operator()(const SetRemoteDescription &e) const { sink_.SetRemoteDescription(e.text); }
    void operator()(const SetPhysicalWidth &e) const { sink_.SetPhysicalWidth(e.inches); }
    void operator()(const SetPhysicalHeight &e) const { sink_.SetPhysicalHeight(e.inches); }
    void operator()(const SetRemoteConnected &e) const { sink_.SetRemoteConnected(e.connected); }
    void operator()(const ShowScannerStatus &) const { sink_.ShowScannerStatus(); }
    void operator()(const SetResolutions &e) const { sink_.SetResolutions(e.items); }
    void operator()(const SetScanId &e) const { sink_.SetScanId(e.id); }
    void operator()(const ArmPoll &) const { sink_.ArmPoll(); }
    void operator()(const StartTransfer &) const { sink_.StartTransfer(); }
    void operator()(const ProcessPendingEvents &) const { sink_.ProcessPendingEvents(); }
    void operator()(const ShowMessage &e) const { sink_.ShowMessage(e.key, e.suffix); }
    void operator()(const StopBusy &) const { sink_.StopBusy(); }

private:
    OutcomeSink &sink_;
};

} // namespace

// Later effects override earlier ones, so a sink must not reorder them: the disconnect added by
// Fail has to come last.
void Apply(const RemoteOutcome &outcome, OutcomeSink &sink)
{
    const Applier applier(sink);
    for (const Effect &effect : outcome.effects)
        std::visit(applier, effect);
}

bool operator==(const SetRemoteDescription &a, const SetRemoteDescription &b)
{
    return a.text == b.text;
}
bool operator==(const SetPhysicalWidth &a, const SetPhysicalWidth &b)
{
    // Exact comparison without tolerance: two widths match only if parsing gave the same value.
    return a.inches == b.inches;
}
bool operator==(const SetPhysicalHeight &a, const SetPhysicalHeight &b)
{
    return a.inches == b.inches;
}
bool operator==(const SetRemoteConnected &a, const SetRemoteConnected &b)
{
    return a.connected == b.connected;
}
bool operator==(const ShowScannerStatus &, const ShowScannerStatus &)
{
    // Effects without fields carry no data, so two of the same kind are equal.
    return true;
}
bool operator==(const SetResolutions &a, const SetResolutions &b)
{
    return a.items == b.items;
}
bool operator==(const SetScanId &a, const SetScanId &b)
{
    return a.id == b.id;
}
bool operator==(const ArmPoll &, const ArmPoll &)
{
    return true;
}
bool operator==(const StartTransfer &, const StartTransfer &)
{
    return true;
}
bool operator==(const ProcessPendingEvents &, const ProcessPendingEvents &)
{
    return true;
}
bool operator==(const ShowMessage &a, const ShowMessage &b)
{
    return a.key == b.key && a.suffix == b.suffix;
}
bool operator==(const StopBusy &, const StopBusy &)
{
    return true;
}

} // namespace client::remote
