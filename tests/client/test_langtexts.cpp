/*
 * Checks how interface texts are looked up, where a language's lines come from and how the scanner
 * status is worded with them. The texts are key=text lines: Of builds a small list by hand, while
 * LanguageLines returns lines from a parsed profile or the built-in English ones and tells which
 * through builtIn. ScannerStatusText then takes its words from such a list by key. Each test
 * builds its own input, so none depends on another having run.
 */
#include "client/langtexts.h"
#include "client/scan.h"
#include "platform/profile.h"

#include <gtest/gtest.h>

using namespace client;

namespace {

// Keeps the lines in the order given, which matters because a lookup stops at the first line of
// its key.
TLangStrings Of(std::initializer_list<const char *> lines)
{
    TLangStrings texts;
    for (const char *line : lines)
        texts.Add(line);
    return texts;
}

TEST(LangStrings, ALookupTakesTheFirstLineOfTheKeyInAnyCaseAndTheTextAfterTheFirstEquals)
{
    // "M001=first=with equals" splits at its first equals sign, so the text keeps the second one.
    // The later m001 line is shadowed although its case differs, and "=nameless" is a line whose
    // key is empty.
    const TLangStrings texts =
        Of({"no equals sign", "M001=first=with equals", "m001=second", "m002=", "=nameless"});
    EXPECT_EQ(texts.Value("m001"), "first=with equals");
    EXPECT_EQ(texts.Value("M001"), "first=with equals");
    EXPECT_EQ(texts.Value("m002"), "");
    // A missing key and a key with an empty text both give "", so the value alone does not tell
    // them apart.
    EXPECT_EQ(texts.Value("m003"), "");
    EXPECT_EQ(texts.Value("no equals sign"), "");
    // Keys are compared whole: m00 is a prefix of several lines and still finds nothing.
    EXPECT_EQ(texts.Value("m00"), "");
    EXPECT_EQ(texts.Value(""), "nameless");
}

// The order is checked as well as the wording, because the language file's English section is
// compared with these lines by position.
TEST(BuiltInEnglish, HoldsTheThirtyFiveTextsInKeyOrder)
{
    const std::vector<std::string> expected = {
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
    const auto &lines = BuiltInEnglishLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), expected);
}

TEST(LanguageLines, TheBuiltInTextsStandInOnlyForAnEmptyNameOrASectionWithoutEntries)
{
    const platform::TProfile profile = platform::TProfile::Parse(
        "[Magyar]\nm002=Szkennelés\nm099=extra\n[Empty]\n[OnlyJunk]\njunk without equals\n"
        "[english]\nm001=From the file\n");
    const std::vector<std::string> builtIn(BuiltInEnglishLines().begin(),
                                           BuiltInEnglishLines().end());
    // A section counts as present only if it holds a key=text line, so OnlyJunk falls back like a
    // missing name. The name matches in any case, and a section that is found is not topped up:
    // magyar gives its two lines and no English for the rest.
    const struct
    {
        const char *name;
        bool builtIn;
        std::vector<std::string> lines;
    } cases[] = {
        {"", true, builtIn},
        {"Français", true, builtIn},
        {"Empty", true, builtIn},
        {"OnlyJunk", true, builtIn},
        {"magyar", false, {"m002=Szkennelés", "m099=extra"}},
        {"english", false, {"m001=From the file"}},
    };
    for (const auto &c : cases) {
        const LanguageLoad load = LanguageLines(profile, c.name);
        EXPECT_EQ(load.builtIn, c.builtIn) << c.name;
        EXPECT_EQ(load.lines, c.lines) << c.name;
    }
    // An empty name never reads the file, not even a section named "".
    EXPECT_TRUE(LanguageLines(platform::TProfile::Parse("[]\nm001=x\n"), "").builtIn);
}

// Keys may repeat, since one text can serve several places: m016, m019, m026 and m028 each occur
// twice.
TEST(LanguageTargets, ThirtyFourStepsInTheirOrder)
{
    const char *const keys[] = {"m001", "m002", "m003", "m004", "m005", "m006", "m007",
                                "m008", "m009", "m010", "m011", "m012", "m013", "m028",
                                "m026", "m014", "m015", "m016", "m017", "m018", "m019",
                                "m016", "m026", "m027", "m028", "m037", "m038", "m039",
                                "m029", "m030", "m019", "m031", "m032", "m033"};
    const auto &targets = LanguageTargets();
    // Has to stop the test on a mismatch, because the loop below indexes keys by the size of
    // targets.
    ASSERT_EQ(targets.size(), std::size(keys));
    for (std::size_t i = 0; i < targets.size(); ++i)
        EXPECT_STREQ(targets[i].key, keys[i]) << "step " << i + 1;
}

TEST(ScannerStatusText, FourCasesFromTheModeTheSourceAndTheConnection)
{
    const TLangStrings english =
        Of({"m015=Remote scanner", "m016=Select a scanner", "m023=Not connected"});
    // In local mode a source of -1 means none is chosen and the connection is ignored. In remote
    // mode the connection alone decides and the source number is ignored, as the two rows with
    // source 2 show.
    const struct
    {
        bool local;
        int source;
        bool connected;
        const char *expected;
    } cases[] = {
        {true, -1, false, "Select a scanner"},
        {true, -1, true, "Select a scanner"},
        {true, 0, false, "Scanner X"},
        {true, 3, true, "Scanner X"},
        {false, 2, true, "Remote scanner: Room 2  (Scanner Y)"},
        {false, -1, false, "Remote scanner: Not connected"},
        {false, 2, false, "Remote scanner: Not connected"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ScannerStatusText(english, c.local, c.source, "Scanner X", c.connected,
                                    "Room 2  (Scanner Y)"),
                  c.expected);
    // A language without the keys leaves only the fixed separator.
    const TLangStrings none;
    EXPECT_EQ(ScannerStatusText(none, false, -1, "", false, ""), ": ");
    EXPECT_EQ(ScannerStatusText(none, true, -1, "", false, ""), "");
}

TEST(LastSourceNamed, TheLastExactMatchWins)
{
    // "A" stands at 0 and 2 and gives 2. The entries "a" and "A " are different names, so neither
    // case nor a trailing blank is forgiven.
    const std::vector<std::string> names = {"A", "B", "A", "a", "A "};
    EXPECT_EQ(LastSourceNamed(names, "A"), 2);
    EXPECT_EQ(LastSourceNamed(names, "B"), 1);
    EXPECT_EQ(LastSourceNamed(names, "a"), 3);
    EXPECT_EQ(LastSourceNamed(names, "C"), -1);
    EXPECT_EQ(LastSourceNamed(names, ""), -1);
    EXPECT_EQ(LastSourceNamed({}, "A"), -1);
}

} // namespace
