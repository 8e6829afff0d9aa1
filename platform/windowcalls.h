// Calls from worker threads onto the window thread that the window can refuse
// once it closes, so that no worker waits for a window that no longer serves.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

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
    // or when there is no application.
    bool Call(const std::function<void()> &fn);

    // Refuses further calls and releases every caller still waiting; what has
    // not run by then never runs. Any thread.
    void Close();
    bool Closed() const;

private:
    struct Pending;

    mutable std::mutex mutex_;
    bool closed_ = false;
    std::set<std::shared_ptr<Pending>> pending_;
};

} // namespace platform
