// Owners of SANE's two handles: the library's initialisation and an open device.
#pragma once

#include "platform/twain/optionconvert.h"

#include <memory>
#include <optional>
#include <sane/sane.h>
#include <string>
#include <vector>

namespace twain::detail {

// sane_init while at least one of these lives, sane_exit after the last; any
// number of managers may share the library this way.
class SaneLibrary
{
    struct Key
    {
        explicit Key() = default;
    };

public:
    // No value when SANE cannot be initialised.
    static std::unique_ptr<SaneLibrary> Acquire();
    explicit SaneLibrary(Key) {}
    ~SaneLibrary();
    SaneLibrary(const SaneLibrary &) = delete;
    SaneLibrary &operator=(const SaneLibrary &) = delete;
};

// A device as sane_get_devices lists it, copied out of SANE's own list (which
// the next listing or sane_exit frees).
struct SaneDeviceInfo
{
    std::string Name, Vendor, Model, Type;
};

// Every device SANE lists, in its order; no value when listing fails.
std::optional<std::vector<SaneDeviceInfo>> ListDevices(const SaneLibrary &library);

// How long the net backend may try to reach one host while devices are
// listed, where neither SANE_NET_TIMEOUT nor SANE's net.conf says.
constexpr int DefaultNetTimeoutSeconds = 5;
// The folders SANE reads its configuration from, in its order, for a value of
// SANE_CONFIG_DIR (null when unset; a trailing ":" adds SANE's own folders).
std::vector<std::string> ConfigFolders(const char *configDir);
// Whether a net.conf text sets "connect_timeout = N".
bool NetConfSetsTimeout(const std::string &text);
// Whether the net.conf that SANE reads from these folders sets it.
bool NetTimeoutConfigured(const std::vector<std::string> &folders);

// An open device; closed when destroyed. The library must outlive it.
class SaneDevice
{
    struct Key
    {
        explicit Key() = default;
    };

public:
    // No value when the device cannot be opened.
    static std::unique_ptr<SaneDevice> Open(const SaneLibrary &library, const std::string &name);
    SaneDevice(Key, SANE_Handle handle) : handle_(handle) {}
    ~SaneDevice();
    SaneDevice(const SaneDevice &) = delete;
    SaneDevice &operator=(const SaneDevice &) = delete;

    // The option of that name with its current value; a null descriptor when
    // the device has none. Valid until the next change of an option.
    SaneOption Option(const std::string &name) const;

    enum class SetResult
    {
        Refused, // missing, inactive, not settable, or the backend said no
        Exact,
        Adjusted, // the backend took a value near the one asked for
    };
    SetResult SetNumber(const std::string &name, long double value);
    SetResult SetText(const std::string &name, const std::string &value);
    // Any settable option from a text: a number, a boolean (1/0, true/false,
    // yes/no, on/off) or a string, by the option's type.
    SetResult SetFromText(const std::string &name, const std::string &value);

    SANE_Handle Handle() const { return handle_; }

private:
    std::optional<SANE_Int> Find(const std::string &name) const;
    // The option's index when it is there, active and settable.
    std::optional<SANE_Int> Settable(const std::string &name) const;
    SetResult Control(SANE_Int index, void *value);

    SANE_Handle handle_;
};

} // namespace twain::detail
