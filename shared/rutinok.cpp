#include "shared/rutinok.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace rutinok {

std::string_view FieldReader::Next()
{
    // Exactly one separator is skipped per field; once nothing is left every
    // further field is empty.
    const auto p = rest_.find(separator_);
    if (p == std::string_view::npos) {
        const std::string_view field = rest_;
        rest_ = {};
        return field;
    }
    const std::string_view field = rest_.substr(0, p);
    rest_.remove_prefix(p + 1);
    return field;
}

std::string GetField(std::string_view Text, char Separator, std::uint16_t N)
{
    FieldReader reader(Text, Separator);
    std::string_view field;
    for (std::uint32_t i = 0; i < N; ++i) {
        field = reader.Next();
        // With nothing left, every further field is empty.
        if (reader.AtEnd() && i + 1 < N)
            return {};
    }
    return std::string(field);
}

namespace {

bool sameNameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca != cb && !(ca < 128 && cb < 128 && std::tolower(ca) == std::tolower(cb)))
            return false;
    }
    return true;
}

// Windows matches variable names without regard to case; here several spellings
// may coexist, so the exact spelling wins, then the first in the environment.
const char *findVariable(const std::string &name)
{
    if (name.empty() || name.find('=') != std::string::npos)
        return nullptr;
    if (const char *exact = std::getenv(name.c_str()))
        return exact;
    for (char **e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string_view::npos && sameNameIgnoringCase(entry.substr(0, eq), name))
            return *e + eq + 1;
    }
    return nullptr;
}

} // namespace

std::string GetEnvVar(const std::string &Name)
{
    constexpr std::size_t bufferSize = 100;
    const char *value = findVariable(Name);
    if (!value)
        return {};
    const std::size_t length = std::strlen(value);
    if (length == 0 || length >= bufferSize)
        return {};
    return std::string(value, length);
}

std::string FolderOf(const std::string &Path)
{
    const auto slash = Path.rfind('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return Path.substr(0, slash);
}

namespace {

bool isPrivateFolder(const std::string &path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

std::string PrivateRuntimeFolder()
{
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return runtime;
    const std::string folder = "/tmp/orvane-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // Someone else may have made the name first in the shared /tmp.
    return isPrivateFolder(folder) ? folder : std::string();
}

std::optional<std::string> TempFolder()
{
    for (const char *name : {"temp", "tmp"}) {
        std::string folder = GetEnvVar(name);
        if (!folder.empty())
            return folder;
    }
    std::string folder = PrivateRuntimeFolder();
    if (folder.empty())
        return std::nullopt;
    return folder;
}

} // namespace rutinok
