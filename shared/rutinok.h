// Small text and environment routines that both programs carry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rutinok {

// The N-th field (from 1) of Text split at Separator. Field 0 and fields past
// the end are empty; the last field runs to the end of the text. Reads the
// text once up to that field, copying only the field.
std::string GetField(std::string_view Text, char Separator, std::uint16_t N);

// The fields of a text one after the other, as GetField gives fields 1, 2, 3
// and so on, in one pass over the text. The text must outlive the reader.
class FieldReader
{
public:
    FieldReader(std::string_view text, char separator) : rest_(text), separator_(separator) {}

    // The next field; empty once the text is used up.
    std::string_view Next();
    // Nothing is left: every further field is empty.
    bool AtEnd() const { return rest_.empty(); }

private:
    std::string_view rest_;
    const char separator_;
};

// The value of an environment variable, its name matched without regard to
// case. Empty when missing, empty, or 100 characters or longer.
std::string GetEnvVar(const std::string &Name);

// The folder part of a path: up to its last "/", without that slash unless the
// folder is the root. A path without a slash has an empty folder.
std::string FolderOf(const std::string &Path);

} // namespace rutinok
