// One scan on a thread of its own: sane_start, sane_get_parameters and
// sane_read for every frame, the picture built as the bytes arrive, and
// sane_cancel at the end whatever happened.
#pragma once

#include "platform/twain/sanestatus.h"

#include <QImage>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <sane/sane.h>
#include <thread>

namespace twain::detail {

struct ScanOutcome
{
    enum class Kind
    {
        Image,
        Cancelled,
        Failed,
    };
    Kind Result = Kind::Failed;
    ScanStatus Status = ScanStatus::Unknown; // the SANE status that ended the scan
    std::uint16_t Condition = 0;             // TWCC_* of a failure
    QImage Picture;
};

// How many bytes the next sane_read of a frame may ask for while the
// backend's producer thread may still live: never the frame's last byte, so
// 0 means "wait for the producer to end first". An unknown frame size
// (frameBytes 0) leaves the whole buffer.
std::size_t NextReadSize(std::uint64_t frameBytes, std::uint64_t received, std::size_t buffer);

class ScanWorker
{
public:
    // Runs on the worker thread as its last act, after sane_cancel.
    using Finished = std::function<void(ScanOutcome)>;

    // Starts at once; throws std::system_error when no thread can be made.
    // The device must stay open until this object is gone.
    ScanWorker(SANE_Handle device, Finished finished);
    // Cancels and waits, so that the device may be closed afterwards.
    ~ScanWorker();
    ScanWorker(const ScanWorker &) = delete;
    ScanWorker &operator=(const ScanWorker &) = delete;

    // From the owner's thread: the scan ends soon with a cancelled outcome.
    void Cancel();

private:
    void Run();
    ScanOutcome Scan();

    const SANE_Handle device_;
    const Finished finished_;
    std::atomic<bool> cancelled_{false};
    // Held around every SANE call but sane_read, so that a cancel from the
    // owner interrupts a read and never meets a start half done (backends
    // tear down what sane_start is still setting up).
    std::mutex calls_;
    // Set once the worker's own sane_cancel has run.
    std::mutex doneMutex_;
    std::condition_variable doneChanged_;
    bool done_ = false;
    std::thread thread_; // last: started once everything it uses is ready
};

} // namespace twain::detail
