// A reader of profile files (INI) with the rules of the Windows profile
// functions: section names and keys without regard to case, blanks around a
// text dropped, one pair of enclosing quotation marks dropped, sections and
// entries in file order. Texts are 8-bit bytes, passed on unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class TProfile
{
public:
    using Entry = std::pair<std::string, std::string>; // key, text

    // Longer texts are cut to this many bytes, as the profile functions' buffers do.
    static constexpr std::size_t MaxTextLength = 2047;

    // Reads the whole file; a missing or unreadable file gives an empty profile.
    static TProfile Read(const std::string &path);
    // The same rules on bytes already in memory.
    static TProfile Parse(const std::string &bytes);

    // Section names in file order, each once (a repeated section counts at its first place).
    std::vector<std::string> SectionNames() const;
    // The entries of a section in file order; none for a missing section. Only
    // the first of several sections of one name counts, as on Windows.
    std::vector<Entry> SectionEntries(const std::string &section) const;

private:
    struct Section
    {
        std::string name;
        std::vector<Entry> entries;
    };
    const Section *Find(const std::string &name) const;

    std::vector<Section> sections_;
};

// Equal without regard to the case of ASCII letters.
bool SameTextIgnoringCase(const std::string &a, const std::string &b);

} // namespace platform
