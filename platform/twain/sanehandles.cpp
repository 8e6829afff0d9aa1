/*
 * Holds SANE's process-wide initialisation and open device handles, and reads and writes device
 * options by name. Acquire and the SaneLibrary destructor share a user count under one mutex, so
 * the first user starts SANE and the last one ends it. Reads go through Find into Option; writes
 * go through Settable, then checks of type and size, and end in Control. Indices and descriptors
 * are looked up afresh on each call, because setting one option may change others. A SaneLibrary
 * must be alive before devices are listed or opened, and until they are closed.
 */
#include "platform/twain/sanehandles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <locale>
#include <mutex>
#include <sstream>

namespace twain::detail {
namespace {

// SANE is one library per process: its initialisation is counted here.
std::mutex libraryMutex;
// Read and changed only with libraryMutex held.
int libraryUsers = 0;

// Constructing a std::string from a null pointer is undefined, so a null text becomes an empty
// one.
std::string Copy(SANE_String_Const text)
{
    return text != nullptr ? std::string(text) : std::string();
}

// More options than any real device has; stops a broken count from looping long.
constexpr SANE_Int MaxOptions = 10000;

// SANE's net backend reads its connect time-out from here when it is set.
constexpr const char *NetTimeoutVariable = "SANE_NET_TIMEOUT";

// SANE's own folders: the working folder, then the system's.
const std::vector<std::string> DefaultConfigFolders = {".", "/etc/sane.d"};

std::string Trimmed(const std::string &text)
{
    // Carriage returns count as blanks because net.conf is read in binary mode, where a CRLF file
    // keeps them at the line ends.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The net backend waits on an unreachable host as long as TCP does, over two
// minutes, unless its configuration bounds it; both programs list devices
// while their window waits, so bound it where the user has not.
void BoundNetWait()
{
    // Any value already in the environment wins, and the configuration files are then not read at
    // all.
    if (std::getenv(NetTimeoutVariable) != nullptr)
        return;
    if (NetTimeoutConfigured(ConfigFolders(std::getenv("SANE_CONFIG_DIR"))))
        return;
    ::setenv(NetTimeoutVariable, std::to_string(DefaultNetTimeoutSeconds).c_str(), 0);
}

} // namespace

std::vector<std::string> ConfigFolders(const char *configDir)
{
    if (configDir == nullptr)
        return DefaultConfigFolders;
    std::vector<std::string> folders;
    std::string rest = configDir;
    std::string::size_type colon;
    // "/a:/b" gives /a and /b: the loop takes /a and the remainder is added below. "/a:" leaves no
    // remainder after the loop, so the list becomes /a, . and /etc/sane.d.
    while ((colon = rest.find(':')) != std::string::npos) {
        folders.push_back(rest.substr(0, colon));
        rest.erase(0, colon + 1);
    }
    if (!folders.empty() && rest.empty()) {
        // A trailing separator asks for SANE's own folders as well.
        folders.insert(folders.end(), DefaultConfigFolders.begin(), DefaultConfigFolders.end());
    } else {
        folders.push_back(rest);
    }
    return folders;
}

bool NetConfSetsTimeout(const std::string &text)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#', find returns npos and substr keeps the whole line. "connect_timeout = 5 #
        // s" is reduced to "connect_timeout = 5".
        const std::string content = Trimmed(line.substr(0, line.find('#')));
        static const std::string key = "connect_timeout";
        if (content.compare(0, key.size(), key) != 0)
            continue;
        // Requiring '=' right after the key and any blanks rejects longer names that merely start
        // with it: "connect_timeout_x = 5" leaves "_x = 5". The value only has to be non-blank; it
        // is not parsed here.
        const std::string after = Trimmed(content.substr(key.size()));
        if (!after.empty() && after[0] == '=' && !Trimmed(after.substr(1)).empty())
            return true;
    }
    return false;
}

bool NetTimeoutConfigured(const std::vector<std::string> &folders)
{
    // SANE reads the first net.conf it finds.
    for (const std::string &folder : folders) {
        std::ifstream in(folder + "/net.conf", std::ios::binary);
        if (!in)
            continue;
        std::ostringstream text;
        text << in.rdbuf();
        // The first file that opens decides, even when it lacks the setting; later folders are
        // then not consulted.
        return NetConfSetsTimeout(text.str());
    }
    return false;
}

std::unique_ptr<SaneLibrary> SaneLibrary::Acquire()
{
    // Held across sane_init, so a second thread cannot get its object before the first has
    // finished initialising.
    const std::lock_guard<std::mutex> lock(libraryMutex);
    if (libraryUsers == 0) {
        // Must precede sane_init, so that the variable is in place before SANE starts its
        // backends.
        BoundNetWait();
        SANE_Int version = 0;
        // On failure the count is still 0, so the next call tries the initialisation again.
        if (sane_init(&version, nullptr) != SANE_STATUS_GOOD)
            return nullptr;
    }
    ++libraryUsers;
    // Key is private, so code outside the class cannot name it, yet the constructor stays public
    // as std::make_unique requires.
    return std::make_unique<SaneLibrary>(Key{});
}

SaneLibrary::~SaneLibrary()
{
    const std::lock_guard<std::mutex> lock(libraryMutex);
    if (--libraryUsers == 0)
        sane_exit();
}

// The unused parameter makes the caller show a live SaneLibrary, without which SANE must not be
// called.
std::optional<std::vector<SaneDeviceInfo>> ListDevices(const SaneLibrary &)
{
    // Every device SANE lists, those of the net backend and of network
    // scanners included, as the user's own check with SANE's tools shows them.
    const SANE_Device **list = nullptr;
    if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || list == nullptr)
        return std::nullopt;
    std::vector<SaneDeviceInfo> devices;
    for (const SANE_Device **device = list; *device != nullptr; ++device) {
        const SANE_Device &d = **device;
        // The name is what sane_open needs, so an entry without one could not be opened. Other
        // missing texts become empty strings.
        if (d.name == nullptr)
            continue;
        devices.push_back({Copy(d.name), Copy(d.vendor), Copy(d.model), Copy(d.type)});
    }
    return devices;
}

std::unique_ptr<SaneDevice> SaneDevice::Open(const SaneLibrary &, const std::string &name)
{
    SANE_Handle handle = nullptr;
    // A null handle counts as failure too, so a SaneDevice always holds a non-null one.
    if (sane_open(name.c_str(), &handle) != SANE_STATUS_GOOD || handle == nullptr)
        return nullptr;
    return std::make_unique<SaneDevice>(Key{}, handle);
}

SaneDevice::~SaneDevice()
{
    // Whatever uses Handle() must have stopped by now; SaneSource resets its scan worker before it
    // resets the device.
    sane_close(handle_);
}

std::optional<SANE_Int> SaneDevice::Find(const std::string &name) const
{
    // Option 0 is always the number of options, itself included.
    SANE_Int count = 0;
    const SANE_Option_Descriptor *first = sane_get_option_descriptor(handle_, 0);
    // If the count cannot be read, the search runs on until the first null descriptor, with
    // MaxOptions as its limit.
    if (first == nullptr || first->type != SANE_TYPE_INT ||
        sane_control_option(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        count = MaxOptions;
    // The count includes option 0, so a count of 5 means indices 1 to 4.
    for (SANE_Int i = 1; i < count && i < MaxOptions; ++i) {
        const SANE_Option_Descriptor *descriptor = sane_get_option_descriptor(handle_, i);
        if (descriptor == nullptr)
            break;
        if (descriptor->name != nullptr && name == descriptor->name)
            return i;
    }
    return std::nullopt;
}

SaneOption SaneDevice::Option(const std::string &name) const
{
    SaneOption option;
    const std::optional<SANE_Int> index = Find(name);
    if (!index)
        return option;
    option.Descriptor = sane_get_option_descriptor(handle_, *index);
    // An inactive option keeps its descriptor but gets no value, so callers can tell it from a
    // missing one, whose descriptor is null.
    if (!IsUsable(option) || option.Descriptor->size <= 0)
        return option;

    const auto size = static_cast<std::size_t>(option.Descriptor->size);
    switch (option.Descriptor->type) {
    case SANE_TYPE_BOOL:
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        // The size is in bytes and is rounded up to whole words, so the backend's write always
        // fits: with four-byte words, 4 bytes take one word and 6 take two.
        std::vector<SANE_Word> words((size + sizeof(SANE_Word) - 1) / sizeof(SANE_Word));
        // A failed read leaves Words empty, which the conversions treat as no current value.
        if (sane_control_option(handle_, *index, SANE_ACTION_GET_VALUE, words.data(), nullptr) ==
            SANE_STATUS_GOOD)
            option.Words = std::move(words);
        break;
    }
    case SANE_TYPE_STRING: {
        // The extra zero byte and the bounded strnlen keep the text within the buffer even if the
        // backend fills every byte without a terminator.
        std::vector<char> text(size + 1, '\0');
        if (sane_control_option(handle_, *index, SANE_ACTION_GET_VALUE, text.data(), nullptr) ==
            SANE_STATUS_GOOD)
            option.Text = std::string(text.data(), strnlen(text.data(), size));
        break;
    }
    default:
        break; // buttons and groups carry no value
    }
    return option;
}

std::optional<SANE_Int> SaneDevice::Settable(const std::string &name) const
{
    const std::optional<SANE_Int> index = Find(name);
    if (!index)
        return std::nullopt;
    const SANE_Option_Descriptor *descriptor = sane_get_option_descriptor(handle_, *index);
    if (descriptor == nullptr || !SANE_OPTION_IS_ACTIVE(descriptor->cap) ||
        !SANE_OPTION_IS_SETTABLE(descriptor->cap))
        return std::nullopt;
    return index;
}

// The buffer must be writable and as large as the option's size: a backend may write back the
// value it chose. SANE_INFO_INEXACT in the info word marks such a change.
SaneDevice::SetResult SaneDevice::Control(SANE_Int index, void *value)
{
    SANE_Int info = 0;
    if (sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, value, &info) !=
        SANE_STATUS_GOOD)
        return SetResult::Refused;
    return (info & SANE_INFO_INEXACT) != 0 ? SetResult::Adjusted : SetResult::Exact;
}

SaneDevice::SetResult SaneDevice::SetNumber(const std::string &name, long double value)
{
    const std::optional<SANE_Int> index = Settable(name);
    if (!index)
        return SetResult::Refused;
    const SANE_Option_Descriptor *descriptor = sane_get_option_descriptor(handle_, *index);
    // Only single-word options are accepted. For an array the backend would read past the one word
    // passed.
    if (descriptor->size != static_cast<SANE_Int>(sizeof(SANE_Word)))
        return SetResult::Refused;
    // NumberToWord also refuses types other than integer and fixed-point, so a boolean cannot be
    // set this way.
    std::optional<SANE_Word> word = NumberToWord(descriptor->type, value);
    if (!word)
        return SetResult::Refused;
    return Control(*index, &*word);
}

SaneDevice::SetResult SaneDevice::SetText(const std::string &name, const std::string &value)
{
    const std::optional<SANE_Int> index = Settable(name);
    if (!index)
        return SetResult::Refused;
    const SANE_Option_Descriptor *descriptor = sane_get_option_descriptor(handle_, *index);
    // The value and its terminating zero must fit the option's size.
    if (descriptor->type != SANE_TYPE_STRING || descriptor->size <= 0 ||
        value.size() >= static_cast<std::size_t>(descriptor->size))
        return SetResult::Refused;
    // The buffer spans the full option size, with zeros after the text. A size of 8 takes at most
    // 7 characters.
    std::vector<char> text(static_cast<std::size_t>(descriptor->size), '\0');
    std::copy(value.begin(), value.end(), text.begin());
    return Control(*index, text.data());
}

SaneDevice::SetResult SaneDevice::SetFromText(const std::string &name, const std::string &value)
{
    const std::optional<SANE_Int> index = Settable(name);
    if (!index)
        return SetResult::Refused;
    const SANE_Option_Descriptor *descriptor = sane_get_option_descriptor(handle_, *index);
    switch (descriptor->type) {
    case SANE_TYPE_STRING:
        // SetText looks the option up again and applies its own length check.
        return SetText(name, value);
    case SANE_TYPE_BOOL: {
        SANE_Bool flag = SANE_FALSE;
        // The comparison is exact, so "True" is refused, like any word outside the two sets.
        if (value == "1" || value == "true" || value == "yes" || value == "on")
            flag = SANE_TRUE;
        else if (value != "0" && value != "false" && value != "no" && value != "off")
            return SetResult::Refused;
        return Control(*index, &flag);
    }
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        // Read in the C locale, whatever the process locale says.
        std::istringstream in(value);
        in.imbue(std::locale::classic());
        long double number = 0;
        // The whole text must be consumed: "300" passes, while "300dpi" and "300 " with a trailing
        // blank are refused.
        if (!(in >> number) || !in.eof())
            return SetResult::Refused;
        return SetNumber(name, number);
    }
    // Buttons and groups have no value to set.
    default:
        return SetResult::Refused;
    }
}

} // namespace twain::detail
