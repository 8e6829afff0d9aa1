// Calls from worker threads onto the window thread that the window can refuse
// once it closes, so that no worker waits for a window that no longer serves.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace platform {

class TWindowCalls
{
public:
    TWindowCalls() = default;
    ~TWindowCalls();
    TWindowCalls(const TWindowCalls &) = delete;
    TWindowCalls &operator=(const TWindowCalls &) = delete;

    // Runs fn on the window thread and returns when it has run there (at once
    // when called there). False, without running fn, once Close() was called
    // or when there is no application. Calls made while the window thread is
    // busy run together, in the order they were made, in one turn of its loop.
    bool Call(const std::function<void()> &fn);

    // Refuses further calls and releases every caller still waiting; what has
    // not run by then never runs. Any thread.
    void Close();
    bool Closed() const;

private:
    struct Pending;
    // Shared with the posted event, which may run after this object is gone.
    struct Queue
    {
        std::mutex mutex;
        bool closed = false;
        bool runPosted = false;
        std::set<std::shared_ptr<Pending>> pending;
        std::deque<std::shared_ptr<Pending>> waiting;
    };

    static void RunQueued(Queue &queue);

    const std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

// Lines that worker threads hand to the window thread, where every line that
// has come in by then goes to the sink in one call. Append returns once its
// line has been through the sink, so a worker's later steps still follow it.
class TWindowLines
{
public:
    using Sink = std::function<void(const std::vector<std::string> &lines)>;

    TWindowLines(TWindowCalls &calls, Sink sink) : calls_(calls), sink_(std::move(sink)) {}

    // False, with the line dropped, once the window serves no more calls.
    bool Append(std::string line);

private:
    // On the window thread.
    void Flush();

    TWindowCalls &calls_;
    const Sink sink_;
    std::mutex mutex_;
    std::condition_variable flushed_;
    std::vector<std::string> lines_;
    std::uint64_t appended_ = 0;
    // Written under mutex_; read without it by callers that look before they sleep.
    std::atomic<std::uint64_t> through_{0};
    bool flushQueued_ = false, refused_ = false;
};

} // namespace platform
