// The client's texts by key: the current language's lines, the built-in English
// texts, the loading rule of the language file and the places the texts go.
// Window-free, so that every rule here is tested without a display.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace platform {
class TProfile;
} // namespace platform

// A string list of "key=text" lines, looked up by key.
class TLangStrings
{
public:
    void Clear() { lines_.clear(); }
    void Add(std::string line) { lines_.push_back(std::move(line)); }
    bool Empty() const { return lines_.empty(); }
    std::size_t Count() const { return lines_.size(); }
    const std::vector<std::string> &Lines() const { return lines_; }

    // The text after the first "=" of the first line whose key (the text before
    // that "=") equals key without regard to case; empty when no line has it.
    std::string Value(const std::string &key) const;

private:
    std::vector<std::string> lines_;
};

// The name the built-in texts go by.
inline constexpr char BuiltInLanguageName[] = "english";
// The language file, in the program's folder.
inline constexpr char LanguageFileName[] = "languages.ini";

// The built-in English texts of "m001" to "m035", each as a "key=text" line.
const std::array<const char *, 35> &BuiltInEnglishLines();

struct LanguageLoad
{
    std::vector<std::string> lines; // "key=text", in the file's order
    bool builtIn = false;           // the built-in texts stand in for the section
};

// The lines of the section name of profile; the built-in texts when name is
// empty or the section is missing or has no entries. A section with entries is
// taken alone: keys it lacks stay missing.
LanguageLoad LanguageLines(const platform::TProfile &profile, const std::string &name);

// Where ApplyLanguage puts each text, in the order it sets them.
enum class TargetWindow
{
    Main,          // ScanF
    ScannerChoice, // ScanchF
    Language,      // LanguageF
    About,         // aboutF
    Viewer,        // ViewF
    Search,        // SearchF
};
enum class TargetProperty
{
    Hint,
    Caption,       // of a control, or the window's caption when component is empty
    HeaderCaption, // of a grid column
};
struct LanguageTarget
{
    const char *key;
    TargetWindow window;
    const char *component; // empty: the window itself
    TargetProperty property;
};
const std::array<LanguageTarget, 34> &LanguageTargets();

// The text of panel 0 of the main window's status bar; lookups through texts.
std::string ScannerStatusText(const TLangStrings &texts, bool localMode, int selectedSource,
                              const std::string &sourceName, bool remoteConnected,
                              const std::string &remoteDescription);
