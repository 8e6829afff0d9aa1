#include "platform/windowcalls.h"
#include "tests/testsupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using testsupport::Eventually;

namespace {

// The log path of the connection threads: every line reaches the window in
// order, its caller going on only once it is in, and nothing waits for a
// window that has stopped serving.
TEST(WindowLines, EachCallerGoesOnOnceItsLineIsInAndAClosedWindowRefuses)
{
    platform::TWindowCalls calls;
    std::mutex mutex;
    std::vector<std::string> in;
    std::size_t sinks = 0;
    platform::TWindowLines lines(calls, [&](const std::vector<std::string> &batch) {
        const std::lock_guard lock(mutex);
        in.insert(in.end(), batch.begin(), batch.end());
        ++sinks;
    });
    constexpr int threads = 16, each = 20;
    std::atomic<int> early{0}, refused{0}, done{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                const std::string line = std::to_string(t) + ":" + std::to_string(i);
                if (!lines.Append(line))
                    ++refused;
                const std::lock_guard lock(mutex);
                if (std::find(in.begin(), in.end(), line) == in.end())
                    ++early;
            }
            ++done;
        });
    EXPECT_TRUE(Eventually([&] { return done == threads; }));
    for (std::thread &caller : callers)
        caller.join();
    EXPECT_EQ(early.load(), 0);
    EXPECT_EQ(refused.load(), 0);
    ASSERT_EQ(in.size(), static_cast<std::size_t>(threads * each));
    EXPECT_LE(sinks, in.size());
    for (int t = 0; t < threads; ++t) {
        int next = 0;
        for (const std::string &line : in)
            if (line.rfind(std::to_string(t) + ":", 0) == 0) {
                EXPECT_EQ(line, std::to_string(t) + ":" + std::to_string(next++));
            }
    }

    calls.Close();
    auto refusedLine = std::async(std::launch::async, [&] { return lines.Append("late"); });
    EXPECT_EQ(refusedLine.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(refusedLine.get());
    testsupport::ProcessPendingEvents(); // the refusal has returned: nothing of it is under way
    EXPECT_EQ(std::count(in.begin(), in.end(), "late"), 0);
}

} // namespace
