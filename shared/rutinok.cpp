#include "shared/rutinok.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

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
    // The separator goes with the field: "a;;b" split at ";" gives "a", then an empty field, then
    // "b".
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
        // Bytes from 128 up must match exactly, so a UTF-8 name folds only in its ASCII letters.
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
        // The result points into the environment itself, so GetEnvVar copies it before returning.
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
    // A value of 100 bytes or more is dropped, not cut: 99 still pass, and a longer "temp" makes
    // TempFolder go on to "tmp".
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

} // namespace rutinok
