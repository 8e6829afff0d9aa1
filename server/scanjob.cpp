#include "server/scanjob.h"

#include "shared/numberparse.h"
#include "shared/protocol.h"
#include "shared/scanforms.h"

#include <QDate>
#include <QTime>

namespace scanjob {

using scanforms::FormatGeneral;

// 1 January 1900 at 18:00 local time gives 2 whole days plus 64800000 / 86400000, so 2.75.
double DateTimeToDays(const QDateTime &when)
{
    static const QDate epoch(1899, 12, 30);
    const QDateTime local = when.toLocalTime();
    const auto days = static_cast<double>(epoch.daysTo(local.date()));
    const double fraction = local.time().msecsSinceStartOfDay() / 86400000.0;
    return days + fraction;
}

int ResolutionFromField(const std::string &field)
{
    return numberparse::ParseInteger(field, {numberparse::Blanks::None}).value_or(100);
}

std::optional<double> ParseLocaleNumber(const std::string &text, char decimalSeparator)
{
    const std::optional<long double> value = numberparse::ParseDecimal(
        text, {decimalSeparator, numberparse::Blanks::Spaces, numberparse::Precision::Double});
    if (!value)
        return std::nullopt;
    return static_cast<double>(*value);
}

std::string BuildParamsText(const std::string &description, const std::string &productName,
                            long double width, long double height,
                            const std::vector<std::string> &resolutions, char decimalSeparator)
{
    std::string list;
    for (const auto &r : resolutions)
        list += r + "#";
    return wire::BuildLine({description + " (" + productName + ")",
                            FormatGeneral(width, decimalSeparator),
                            FormatGeneral(height, decimalSeparator), list});
}

Acceptance ScanJob::TryStart(const std::string &resolutionField, const std::string &frame,
                             const std::string &mode, const QDateTime &now, const std::string &peer,
                             char decimalSeparator)
{
    const std::lock_guard guard(lock_);
    if (state_.busy)
        return {};
    // Saved before any change, and with busy still false, so restoring it also frees the job.
    before_ = state_;
    inputsBefore_ = inputs_;
    state_.busy = true;
    state_.id = DateTimeToDays(now);
    state_.ready = false;
    state_.error = false;
    state_.pickupArmed = false;
    state_.peer = peer;
    inputs_ = {frame, mode, ResolutionFromField(resolutionField)};
    // Counting starts at 1, so a default Acceptance, with taking 0, matches no job.
    return {FormatGeneral(state_.id, decimalSeparator), ++takings_};
}

void ScanJob::Withdraw(const Acceptance &accepted)
{
    const std::lock_guard guard(lock_);
    // A stop of the service, or a later job, has had its say since.
    if (!accepted.id || accepted.taking != takings_ || !state_.busy)
        return;
    state_ = before_;
    inputs_ = inputsBefore_;
}

ImageAnswer ScanJob::Poll(const std::string &id, const std::string &peer, char decimalSeparator,
                          std::string &currentId, bool *disarmed)
{
    const std::lock_guard guard(lock_);
    // IDs are compared as text, so the separator must be the one TryStart formatted with. Filled
    // in before the check so that a refused caller can log it.
    currentId = FormatGeneral(state_.id, decimalSeparator);
    // Only the address that started the job may ask about it.
    if (id != currentId || (!state_.peer.empty() && peer != state_.peer))
        return ImageAnswer::Err;
    // The error flag stays set, so repeated polls keep answering Errs although the job is already
    // free for a new start.
    if (state_.error) {
        state_.busy = false;
        return ImageAnswer::Errs;
    }
    if (!state_.ready)
        return ImageAnswer::Wait;
    // Written on this path only; the caller must set it to false beforehand.
    if (disarmed != nullptr)
        *disarmed = state_.pickupArmed;
    state_.pickupArmed = false;
    return ImageAnswer::Trans;
}

std::optional<std::string> ScanJob::PathForTransfer(const std::string &peer) const
{
    const std::lock_guard guard(lock_);
    // Busy is not asked for, so the same peer can fetch the image again after a finished transfer.
    if (!state_.ready || state_.error || state_.imagePath.empty() || peer != state_.peer)
        return std::nullopt;
    return state_.imagePath;
}

void ScanJob::TransferDone(const std::string &peer)
{
    const std::lock_guard guard(lock_);
    // A job started during the transfer has cleared ready, so a late call leaves it held.
    if (state_.ready && !state_.error && peer == state_.peer)
        state_.busy = false;
}

bool ScanJob::PickupTimedOut()
{
    const std::lock_guard guard(lock_);
    if (!state_.pickupArmed)
        return false;
    state_.pickupArmed = false;
    state_.busy = false;
    return true;
}

void ScanJob::ServiceStopped()
{
    const std::lock_guard guard(lock_);
    state_.busy = false;
}

void ScanJob::Reset()
{
    const std::lock_guard guard(lock_);
    // The takings_ count is kept, so an Acceptance from before the reset cannot match a later job.
    state_ = {};
    inputs_ = {};
}

ScanJob::Inputs ScanJob::CurrentInputs() const
{
    const std::lock_guard guard(lock_);
    return inputs_;
}

void ScanJob::SetFailed()
{
    const std::lock_guard guard(lock_);
    // The job stays busy until a poll has reported the failure.
    state_.error = true;
}

void ScanJob::SetRunning()
{
    const std::lock_guard guard(lock_);
    state_.error = false;
}

void ScanJob::SetReady(const std::string &imagePath)
{
    const std::lock_guard guard(lock_);
    state_.imagePath = imagePath;
    state_.ready = true;
    state_.pickupArmed = true;
}

void ScanJob::SetImagePath(const std::string &imagePath)
{
    const std::lock_guard guard(lock_);
    state_.imagePath = imagePath;
}

ScanJob::State ScanJob::Snapshot() const
{
    const std::lock_guard guard(lock_);
    return state_;
}

std::string ScanJob::ImagePath() const
{
    const std::lock_guard guard(lock_);
    return state_.imagePath;
}

} // namespace scanjob
