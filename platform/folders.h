// The folders where the programs keep their working files.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The user's private runtime folder: $XDG_RUNTIME_DIR, else /tmp/orvane-<uid>
// (created with mode 0700). Empty when no such folder can be had safely.
std::string PrivateRuntimeFolder();

// Where working files go, looked up afresh each time: "temp", else "tmp", else
// the private runtime folder. No value when none of them is usable; callers
// append a fixed name beginning with "/" unchanged.
std::optional<std::string> TempFolder();

} // namespace platform
