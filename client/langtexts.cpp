/*
 * Holds the built-in English lines and the table of places where texts go, and decides which lines
 * a language load yields. LanguageLines turns a profile section into "key=text" lines or falls
 * back to the built-in ones; once these are in a TLangStrings, Value finds a text by its key. Both
 * tables are constant and handed out by reference, so callers share them without copying.
 */
#include "client/langtexts.h"

#include "platform/profile.h"

namespace {

// The lines have the form LanguageLines builds from a section, so both sources go through the same
// lookup. Keep the size equal to the number of lines: one too many does not compile, while one too
// few leaves a null pointer that LanguageLines would turn into a string.
constexpr std::array<const char *, 35> kBuiltInEnglish = {
    "m001=Preview",
    "m002=Scanning",
    "m003=Quick save of selection from preview",
    "m004=Destination files",
    "m005=Saved pictures",
    "m006=Select a TWAIN source",
    "m007=Remove target",
    "m008=Select new target",
    "m009=Delete the saved picture",
    "m010=Colour",
    "m011=Grey",
    "m012=Unselect all",
    "m013=Resolution ( DPI )",
    "m014=Local scanner",
    "m015=Remote scanner",
    "m016=Select a scanner",
    "m017=IP address of the remote PC",
    "m018=OK",
    "m019=Cancel",
    "m020=Remote scanner is busy",
    "m021=Error occured",
    "m022=No connection with the remote PC",
    "m023=Not connected",
    "m024=Select a file name",
    "m025=Twain is not installed",
    "m026=Language",
    "m027=Select a language",
    "m028=About",
    "m029=Searching for Servers",
    "m030=Select",
    "m031=IP address",
    "m032=Description",
    "m033=Searching..",
    "m034=A server side error occurred",
    "m035=Directory does not exist",
};

using W = TargetWindow;
using P = TargetProperty;

// One key may serve several places: m016 is both the hint of Edit1 and the title of the same
// window, the latter through the empty component. Keys such as m021 have no row because they are
// looked up at the moment of use. The size must match the rows here too, or null pointers reach
// the loop in ApplyLanguage.
constexpr std::array<LanguageTarget, 34> kTargets = {{
    {"m001", W::Main, "ToolButton6", P::Hint},
    {"m002", W::Main, "ToolButton7", P::Hint},
    {"m003", W::Main, "ToolButton9", P::Hint},
    {"m004", W::Main, "NxTextColumn2", P::HeaderCaption},
    {"m005", W::Main, "NxTextColumn1", P::HeaderCaption},
    {"m006", W::Main, "ToolButton5", P::Hint},
    {"m007", W::Main, "ToolButton1", P::Hint},
    {"m008", W::Main, "ToolButton2", P::Hint},
    {"m009", W::Main, "ToolButton3", P::Hint},
    {"m010", W::Main, "ToolButton10", P::Hint},
    {"m011", W::Main, "ToolButton11", P::Hint},
    {"m012", W::Main, "ToolButton4", P::Hint},
    {"m013", W::Main, "ComboBox2", P::Hint},
    {"m028", W::Main, "ToolButton14", P::Hint},
    {"m026", W::Main, "ToolButton15", P::Hint},
    {"m014", W::ScannerChoice, "Label1", P::Caption},
    {"m015", W::ScannerChoice, "Label2", P::Caption},
    {"m016", W::ScannerChoice, "Edit1", P::Hint},
    {"m017", W::ScannerChoice, "Edit2", P::Hint},
    {"m018", W::ScannerChoice, "Button1", P::Caption},
    {"m019", W::ScannerChoice, "Button2", P::Caption},
    {"m016", W::ScannerChoice, "", P::Caption},
    {"m026", W::Language, "", P::Caption},
    {"m027", W::Language, "Label1", P::Caption},
    {"m028", W::About, "", P::Caption},
    {"m037", W::Viewer, "SpeedButton1", P::Hint},
    {"m038", W::Viewer, "SpeedButton2", P::Hint},
    {"m039", W::Viewer, "SpeedButton3", P::Hint},
    {"m029", W::Search, "", P::Caption},
    {"m030", W::Search, "Button1", P::Caption},
    {"m019", W::Search, "Button2", P::Caption},
    {"m031", W::Search, "NxTextColumn1", P::HeaderCaption},
    {"m032", W::Search, "NxTextColumn2", P::HeaderCaption},
    {"m033", W::Search, "Label1", P::Caption},
}};

} // namespace

std::string TLangStrings::Value(const std::string &key) const
{
    for (const std::string &line : lines_) {
        // Only the first "=" separates, so "m013=a=b" gives the text "a=b" for m013.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue; // a line without a name matches no key
        if (platform::SameTextIgnoringCase(line.substr(0, equals), key))
            return line.substr(equals + 1);
    }
    // A missing key and a key with an empty text look the same to the caller.
    return std::string();
}

const std::array<const char *, 35> &BuiltInEnglishLines()
{
    return kBuiltInEnglish;
}

LanguageLoad LanguageLines(const platform::TProfile &profile, const std::string &name)
{
    LanguageLoad load;
    if (!name.empty()) {
        for (const platform::TProfile::Entry &entry : profile.SectionEntries(name))
            load.lines.push_back(entry.first + "=" + entry.second);
    }
    // The fallback is all or nothing: a section holding just "m001=X" yields that single line with
    // builtIn false, and the other keys then give empty texts.
    if (load.lines.empty()) {
        load.lines.assign(kBuiltInEnglish.begin(), kBuiltInEnglish.end());
        load.builtIn = true;
    }
    return load;
}

const std::array<LanguageTarget, 34> &LanguageTargets()
{
    return kTargets;
}

// With the English texts, local mode without a source (-1) gives "Select a scanner", and remote
// mode without a connection gives "Remote scanner: Not connected". The arguments of the mode not
// in use are ignored.
std::string ScannerStatusText(const TLangStrings &texts, bool localMode, int selectedSource,
                              const std::string &sourceName, bool remoteConnected,
                              const std::string &remoteDescription)
{
    if (localMode)
        return selectedSource == -1 ? texts.Value("m016") : sourceName;
    return texts.Value("m015") + ": " + (remoteConnected ? remoteDescription : texts.Value("m023"));
}
