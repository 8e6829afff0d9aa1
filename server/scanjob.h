// The one scan job the server holds, its lock, and the number and date forms
// the scan protocol writes. Nothing here touches a window or a socket.
#pragma once

#include <QDateTime>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace scanjob {

// Days since 30 December 1899 in local time, the time of day as the fraction.
double DateTimeToDays(const QDateTime &when);

// A decimal integer in the whole field (an optional sign, digits), else 100.
int ResolutionFromField(const std::string &field);

// A decimal number written with decimalSeparator (spaces around it allowed,
// not tabs), read as a double; no value for anything else, infinities and NaN
// included.
std::optional<double> ParseLocaleNumber(const std::string &text, char decimalSeparator);

// Description " (" product ");" width ";" height ";" then each resolution "#".
std::string BuildParamsText(const std::string &description, const std::string &productName,
                            long double width, long double height,
                            const std::vector<std::string> &resolutions, char decimalSeparator);

enum class ImageAnswer
{
    Errs,
    Wait,
    Trans,
    Err
};

// What a STARTSCAN found: the new job's ID, or no value when a job is held.
struct Acceptance
{
    std::optional<std::string> id;
    // Which taking this was, so that only this one can be withdrawn.
    std::uint64_t taking = 0;
};

// The job state, read and changed only under its own lock. Every request is
// decided and applied in one locked step; callers reply and log afterwards.
class ScanJob
{
public:
    // STARTSCAN: takes the job when none is held.
    Acceptance TryStart(const std::string &resolutionField, const std::string &frame,
                        const std::string &mode, const QDateTime &now, const std::string &peer,
                        char decimalSeparator);

    // The reply to an accepted STARTSCAN could not be written: the job is
    // released at once and the state before it comes back, unless the job has
    // been released or taken again meanwhile.
    void Withdraw(const Acceptance &accepted);

    // GETIMAGE: the answer for id from peer, and the current ID text;
    // disarmed tells whether this answer disarmed the pickup time-out.
    ImageAnswer Poll(const std::string &id, const std::string &peer, char decimalSeparator,
                     std::string &currentId, bool *disarmed = nullptr);

    // STARTTRANS: the image to send, only while the last job's image is ready
    // and only to the address that started that job.
    std::optional<std::string> PathForTransfer(const std::string &peer) const;
    // The image went out: the job is no longer held, unless another job has
    // been taken meanwhile.
    void TransferDone(const std::string &peer);

    // The pickup time-out fired: ends the job when the time-out is still armed.
    bool PickupTimedOut();

    // The service stopped: only the busy flag is cleared.
    void ServiceStopped();
    void Reset();

    // Scan execution: the job's inputs, and its outcome.
    struct Inputs
    {
        std::string frame, mode;
        int resolution = 0;
    };
    Inputs CurrentInputs() const;
    void SetFailed();
    void SetRunning();
    // The finished JPEG: the path is set before the job counts as ready, and
    // the pickup time-out is armed with it.
    void SetReady(const std::string &imagePath);
    // The file the job's picture is written to, before it is ready.
    void SetImagePath(const std::string &imagePath);

    struct State
    {
        bool busy = false, ready = false, error = false, pickupArmed = false;
        double id = 0;
        std::string imagePath, peer;
    };
    State Snapshot() const;
    std::string ImagePath() const;

private:
    mutable std::mutex lock_;
    State state_;
    Inputs inputs_;
    std::uint64_t takings_ = 0;
    // What the last taking replaced, for Withdraw.
    State before_;
    Inputs inputsBefore_;
};

} // namespace scanjob
