#include "platform/twain/scanworker.h"

#include "platform/twain/imagebuilder.h"
#include "platform/twain/twain.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <vector>

namespace twain::detail {
namespace {

constexpr std::size_t ReadChunk = 128 * 1024;

FrameKind KindOf(SANE_Frame frame)
{
    switch (frame) {
    case SANE_FRAME_GRAY:
        return FrameKind::Gray;
    case SANE_FRAME_RGB:
        return FrameKind::Rgb;
    case SANE_FRAME_RED:
        return FrameKind::Red;
    case SANE_FRAME_GREEN:
        return FrameKind::Green;
    case SANE_FRAME_BLUE:
        return FrameKind::Blue;
    default:
        return FrameKind::Other;
    }
}

FrameFormat FormatOf(const SANE_Parameters &parameters)
{
    FrameFormat format;
    format.Kind = KindOf(parameters.format);
    format.LastFrame = parameters.last_frame != SANE_FALSE;
    format.BytesPerLine = parameters.bytes_per_line;
    format.PixelsPerLine = parameters.pixels_per_line;
    format.Lines = parameters.lines;
    format.Depth = parameters.depth;
    return format;
}

ScanOutcome Failed(ScanStatus status, std::uint16_t condition)
{
    ScanOutcome outcome;
    outcome.Result = ScanOutcome::Kind::Failed;
    outcome.Status = status;
    outcome.Condition = condition;
    return outcome;
}

ScanOutcome Ended(SANE_Status status)
{
    const ScanStatus ours = StatusOf(status);
    if (ours == ScanStatus::Cancelled) {
        ScanOutcome outcome;
        outcome.Result = ScanOutcome::Kind::Cancelled;
        outcome.Status = ours;
        return outcome;
    }
    return Failed(ours, ConditionCodeOf(ours));
}

ScanOutcome Failed(BuildError error)
{
    return Failed(ScanStatus::Good, error == BuildError::TooLarge ? TWCC_LOWMEMORY : TWCC_BUMMER);
}

// The process's threads, by their ids, in order.
std::vector<long> ThreadIds()
{
    std::vector<long> ids;
    const std::unique_ptr<DIR, int (*)(DIR *)> tasks(::opendir("/proc/self/task"), ::closedir);
    if (!tasks)
        return ids;
    while (const dirent *entry = ::readdir(tasks.get())) {
        char *end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0')
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The threads that came up between two lists: a backend's producers.
std::vector<long> NewThreads(const std::vector<long> &before, const std::vector<long> &after)
{
    std::vector<long> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    return added;
}

// Backends that produce on a thread of their own may end it with an
// asynchronous cancel in the very read that hands over a frame's last byte;
// caught while it still frees its buffer, the producer leaves the allocator's
// lock held and the process hangs. So that last byte is read only once the
// producer has ended by itself, which it does within moments of writing it
// (bounded: a producer that lives on is cancelled as before).
void AwaitProducersEnd(const std::vector<long> &producers)
{
    constexpr auto Limit = std::chrono::milliseconds(1000);
    const auto until = std::chrono::steady_clock::now() + Limit;
    for (;;) {
        const std::vector<long> now = ThreadIds();
        const bool alive = std::any_of(producers.begin(), producers.end(), [&now](long id) {
            return std::binary_search(now.begin(), now.end(), id);
        });
        if (!alive || std::chrono::steady_clock::now() >= until)
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace

namespace {
// How long a cancel lets the worker stop by itself before waking its read.
constexpr std::chrono::milliseconds CancelGrace{2000};
constexpr std::chrono::milliseconds ProducerSettle{50};
} // namespace

std::size_t NextReadSize(std::uint64_t frameBytes, std::uint64_t received, std::size_t buffer)
{
    if (frameBytes == 0)
        return buffer;
    const std::uint64_t left = frameBytes > received ? frameBytes - received : 0;
    if (left <= 1)
        return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(buffer, left - 1));
}

ScanWorker::ScanWorker(SANE_Handle device, Finished finished)
    : device_(device), finished_(std::move(finished)), thread_([this] { Run(); })
{
}

ScanWorker::~ScanWorker()
{
    Cancel();
    if (thread_.joinable())
        thread_.join();
}

void ScanWorker::Cancel()
{
    if (cancelled_.exchange(true))
        return;
    // A device that delivers data lets the worker see the flag after its next
    // read and cancel itself at a quiet moment. Only a read that waits on the
    // device is woken from here; SANE allows sane_cancel from any thread.
    std::unique_lock<std::mutex> wait(doneMutex_);
    if (doneChanged_.wait_for(wait, CancelGrace, [this] { return done_; }))
        return;
    wait.unlock();
    const std::lock_guard<std::mutex> lock(calls_);
    sane_cancel(device_);
}

void ScanWorker::Run()
{
    ScanOutcome outcome = Scan();
    const bool interrupted = cancelled_.load();
    if (interrupted)
        outcome = Ended(SANE_STATUS_CANCELLED); // whatever the interrupted call said
    // Backends that produce on a thread of their own cancel it asynchronously;
    // caught inside the allocator it would leave a lock held and hang the
    // process. Once nobody reads, such a producer soon rests on its full pipe.
    if (interrupted || outcome.Result != ScanOutcome::Kind::Image)
        std::this_thread::sleep_for(ProducerSettle);
    {
        const std::lock_guard<std::mutex> lock(calls_);
        sane_cancel(device_);
    }
    {
        const std::lock_guard<std::mutex> lock(doneMutex_);
        done_ = true;
    }
    doneChanged_.notify_all();
    if (finished_)
        finished_(std::move(outcome));
}

ScanOutcome ScanWorker::Scan()
{
    ImageBuilder builder;
    std::vector<SANE_Byte> buffer(ReadChunk);
    for (;;) {
        SANE_Parameters parameters{};
        std::vector<long> producers;
        {
            const std::lock_guard<std::mutex> lock(calls_);
            if (cancelled_.load())
                return Ended(SANE_STATUS_CANCELLED);
            const std::vector<long> before = ThreadIds();
            if (const SANE_Status status = sane_start(device_); status != SANE_STATUS_GOOD)
                return Ended(status);
            producers = NewThreads(before, ThreadIds());
            if (const SANE_Status status = sane_get_parameters(device_, &parameters);
                status != SANE_STATUS_GOOD)
                return Ended(status);
        }
        if (const BuildError error = builder.BeginFrame(FormatOf(parameters));
            error != BuildError::None)
            return Failed(error);

        const std::uint64_t frameBytes =
            parameters.lines > 0 && parameters.bytes_per_line > 0
                ? static_cast<std::uint64_t>(parameters.lines) *
                      static_cast<std::uint64_t>(parameters.bytes_per_line)
                : 0;
        std::uint64_t received = 0;
        bool awaited = producers.empty() || frameBytes == 0;
        for (;;) {
            if (cancelled_.load())
                return Ended(SANE_STATUS_CANCELLED);
            std::size_t want = buffer.size();
            if (!awaited) {
                want = NextReadSize(frameBytes, received, buffer.size());
                if (want == 0) {
                    AwaitProducersEnd(producers);
                    awaited = true;
                    want = buffer.size();
                }
            }
            SANE_Int length = 0;
            const SANE_Status status =
                sane_read(device_, buffer.data(), static_cast<SANE_Int>(want), &length);
            if (status == SANE_STATUS_EOF)
                break;
            if (status != SANE_STATUS_GOOD)
                return Ended(status);
            if (length > 0) {
                received += static_cast<std::uint64_t>(length);
                const BuildError error =
                    builder.Append(buffer.data(), static_cast<std::size_t>(length));
                if (error != BuildError::None)
                    return Failed(error);
            }
        }
        builder.EndFrame();
        if (parameters.last_frame != SANE_FALSE)
            break;
    }

    ScanOutcome outcome;
    outcome.Picture = builder.Take();
    if (outcome.Picture.isNull()) // the device ended before its first line
        return Failed(ScanStatus::EndOfFile, ConditionCodeOf(ScanStatus::EndOfFile));
    outcome.Result = ScanOutcome::Kind::Image;
    outcome.Status = ScanStatus::Good;
    return outcome;
}

} // namespace twain::detail
