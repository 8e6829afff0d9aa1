// Helpers of the socket layer's tests: a count that threads wait on, and a
// loopback address.
#pragma once

#include "tests/testsupport.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace nettest {

inline constexpr const char *Loopback = "127.0.0.1";
using testsupport::HangGuard;

// A count that threads raise and wait on.
class Counter
{
public:
    int Raise()
    {
        const std::lock_guard lock(mutex_);
        ++value_;
        changed_.notify_all();
        return value_;
    }
    int Value() const
    {
        const std::lock_guard lock(mutex_);
        return value_;
    }
    // False when the guard passed first.
    bool WaitFor(int atLeast) const
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, HangGuard, [&] { return value_ >= atLeast; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int value_ = 0;
};

} // namespace nettest
