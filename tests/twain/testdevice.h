// SANE's test device as every scan test starts a case with. The backend keeps
// its options across closing and opening within a process, so what one case
// forces is put back before the next.
#pragma once

#include "platform/twain/sanesource.h"

#include <chrono>
#include <gtest/gtest.h>
#include <utility>

namespace twaintest {

// Only a guard against a hang: a scan of the test device takes moments, longer
// under the sanitizers.
inline constexpr std::chrono::milliseconds ScanGuard{120000};

// Colour first: three-pass is there only in colour.
inline constexpr std::pair<const char *, const char *> TestDeviceDefaults[] = {
    {"mode", "Color"},
    {"depth", "8"},
    {"three-pass", "false"},
    {"hand-scanner", "false"},
    {"read-limit", "false"},
    {"read-delay", "false"},
    {"read-return-value", "Default"},
    {"ppl-loss", "0"},
    {"test-picture", "Color pattern"},
};

inline void ResetTestDevice(twain::detail::SaneSource &device)
{
    for (const auto &[name, value] : TestDeviceDefaults)
        ASSERT_TRUE(device.SetRawOption(name, value)) << name;
}

} // namespace twaintest
