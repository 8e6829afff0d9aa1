#include "platform/profile.h"

#include "shared/numberparse.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

// A line holds no CR, LF or NUL, so of C's white space this drops the space,
// the tab, the vertical tab and the form feed.
std::string Trimmed(const std::string &text)
{
    return std::string(numberparse::TrimBlanks(text, numberparse::BlankSet::WhiteSpace));
}

// Only a matching pair goes, and only one. The size check keeps a lone quotation mark, which is
// its own first and last character.
std::string Unquoted(const std::string &text)
{
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front())
        return text.substr(1, text.size() - 2);
    return text;
}

// Independent of the locale; bytes outside A to Z stay as they are.
char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The lines of the file: a line ends at CR, LF or CR LF; a NUL ends the line's
// text, as it ends the strings of the profile functions.
std::vector<std::string> Lines(const std::string &bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A UTF-8 byte-order mark is no part of the first line.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start = 3;
    // With start equal to the size one more empty line is added, which Parse skips. For "a\r\nb"
    // the first line ends at 1, the LF moves end to 2, and the next line starts at 3.
    while (start <= bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (const std::size_t nul = line.find('\0'); nul != std::string::npos)
            line.resize(nul);
        lines.push_back(std::move(line));
        if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() &&
            bytes[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

} // namespace

bool SameTextIgnoringCase(const std::string &a, const std::string &b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

TProfile TProfile::Read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return TProfile();
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return Parse(bytes.str());
}

TProfile TProfile::Parse(const std::string &bytes)
{
    TProfile profile;
    // Entries before the first section, and those of a repeated section, belong nowhere.
    Section *current = nullptr;
    for (const std::string &raw : Lines(bytes)) {
        const std::string line = Trimmed(raw);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            // The last bracket closes the name, so "[a]b] x" names the section "a]b" and the rest
            // is ignored.
            const std::size_t close = line.rfind(']');
            if (close == std::string::npos || close == 0) {
                current = nullptr; // a damaged header: its lines are not trusted to any section
                continue;
            }
            const std::string name = Trimmed(line.substr(1, close - 1));
            if (profile.Find(name) != nullptr) {
                current = nullptr;
                continue;
            }
            profile.sections_.push_back(Section{name, {}});
            // Adding a section can move the others in memory, so the pointer is taken anew after
            // each push_back.
            current = &profile.sections_.back();
            continue;
        }
        // The first equals sign divides the line: "a=b=c" gives key "a" and text "b=c".
        const std::size_t equals = line.find('=');
        if (current == nullptr || equals == std::string::npos)
            continue;
        std::string key = Trimmed(line.substr(0, equals));
        if (key.empty())
            continue;
        // Trimming comes before unquoting, so blanks inside the quotation marks survive. The
        // length limit applies after both, so the marks do not count towards it.
        std::string text = Unquoted(Trimmed(line.substr(equals + 1)));
        if (text.size() > MaxTextLength)
            text.resize(MaxTextLength);
        current->entries.emplace_back(std::move(key), std::move(text));
    }
    return profile;
}

std::vector<std::string> TProfile::SectionNames() const
{
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (const Section &section : sections_)
        names.push_back(section.name);
    return names;
}

std::vector<TProfile::Entry> TProfile::SectionEntries(const std::string &section) const
{
    const Section *found = Find(section);
    return found != nullptr ? found->entries : std::vector<Entry>();
}

const TProfile::Section *TProfile::Find(const std::string &name) const
{
    for (const Section &section : sections_) {
        if (SameTextIgnoringCase(section.name, name))
            return &section;
    }
    return nullptr;
}

} // namespace platform
