// Helpers of the socket layer's tests: waiting while the event loop runs, and
// a loopback address.
#pragma once

#include <QTest>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace nettest {

inline constexpr const char *Loopback = "127.0.0.1";
// Only a guard against hangs; no test depends on how fast anything is.
inline constexpr std::chrono::milliseconds HangGuard{20000};

// Runs the window thread's event loop until done() holds; false when the guard passed.
template<typename Condition> bool WaitUntil(Condition done)
{
    const auto end = std::chrono::steady_clock::now() + HangGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QTest::qWait(5);
    }
    return true;
}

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
