/*
 * Checks how ini text becomes sections with ordered key and text pairs. Most tests give a string
 * to TProfile::Parse and compare SectionNames and SectionEntries with what is expected; one goes
 * through Read to cover files. Parsing never reports an error: lines it cannot use are dropped,
 * and a file that cannot be read looks the same as an empty one. The case folding that section
 * lookup depends on is tested by itself at the end.
 */
#include "platform/profile.h"
#include "tests/testsupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

using platform::TProfile;
using Entries = std::vector<TProfile::Entry>;

namespace {

// Blanks around key and text go first, then one pair of equal quotes, so blanks inside the quotes
// stay. Doubled quotes lose only the outer pair, and a lone quote or two different ones are kept
// as text. The first equals sign splits the line: "a=b" is a whole text.
TEST(Profile, TextsLoseTheirBlanksAndOnePairOfQuotes)
{
    // Vertical tab and form feed count as blanks, but the byte A0, a no-break space in some code
    // pages, does not. It may be part of a character in another encoding.
    const struct
    {
        const char *line;
        const char *key;
        const char *text;
    } cases[] = {
        {"m001=Preview", "m001", "Preview"},
        {"  m001 \t=  Preview  ", "m001", "Preview"},
        {"\v\fm001\f=\v Preview \t\f", "m001", "Preview"},
        {"m001=\xA0Preview", "m001", "\xA0Preview"},
        {"m001=\"  Preview  \"", "m001", "  Preview  "},
        {"m001='Preview'", "m001", "Preview"},
        {"m001=\"\"Preview\"\"", "m001", "\"Preview\""},
        {"m001=\"Preview", "m001", "\"Preview"},
        {"m001=\"Preview'", "m001", "\"Preview'"},
        {"m001=\"", "m001", "\""},
        {"m001=a=b", "m001", "a=b"},
        {"m001=", "m001", ""},
        {"Key With Blanks = x", "Key With Blanks", "x"},
    };
    for (const auto &c : cases) {
        // Each line is parsed in a section of its own, so exactly one entry must come out.
        const TProfile profile = TProfile::Parse(std::string("[s]\n") + c.line + "\n");
        EXPECT_EQ(profile.SectionEntries("s"), (Entries{{c.key, c.text}})) << c.line;
    }
}

TEST(Profile, SectionsAndEntriesComeInFileOrderSectionsFoundWithoutRegardToCase)
{
    // The three kinds of line end are mixed in one text, and the last line has none. Blanks inside
    // a header's brackets are not part of the name.
    const TProfile profile = TProfile::Parse("[Magyar]\r\nm002=b\r\nm001=a\r\n"
                                             "[ English ]\rm001=x\r"
                                             "[Deutsch]\nm001=y");
    EXPECT_EQ(profile.SectionNames(), (std::vector<std::string>{"Magyar", "English", "Deutsch"}));
    EXPECT_EQ(profile.SectionEntries("MAGYAR"), (Entries{{"m002", "b"}, {"m001", "a"}}));
    EXPECT_EQ(profile.SectionEntries("english"), (Entries{{"m001", "x"}}));
    EXPECT_EQ(profile.SectionEntries("deutsch"), (Entries{{"m001", "y"}}));
    EXPECT_TRUE(profile.SectionEntries("Français").empty());
    EXPECT_TRUE(profile.SectionEntries("").empty());
}

TEST(Profile, LinesThatAreNoEntryAreSkipped)
{
    // A damaged header still ends the section before it. The entry under "[broken" belongs to
    // nothing until the next good header, instead of slipping into "s".
    const TProfile profile = TProfile::Parse("m000=before any section\n"
                                             "[s]\n"
                                             "; a comment=with an equals sign\n"
                                             "no equals sign here\n"
                                             "=no key\n"
                                             "   \n"
                                             "m001=kept\n"
                                             "[broken\n"
                                             "m002=under a damaged header\n"
                                             "[t]\n"
                                             "m003=t's\n");
    EXPECT_EQ(profile.SectionNames(), (std::vector<std::string>{"s", "t"}));
    EXPECT_EQ(profile.SectionEntries("s"), (Entries{{"m001", "kept"}}));
    EXPECT_EQ(profile.SectionEntries("t"), (Entries{{"m003", "t's"}}));
}

// The repeat is found without regard to case. Its entries neither replace nor extend the first
// section's, so m002 is not found at all.
TEST(Profile, ARepeatedSectionIsListedOnceAndOnlyTheFirstCounts)
{
    const TProfile profile =
        TProfile::Parse("[Magyar]\nm001=first\n[English]\nm001=e\n[MAGYAR]\nm001=second\n"
                        "m002=only in the second\n");
    EXPECT_EQ(profile.SectionNames(), (std::vector<std::string>{"Magyar", "English"}));
    EXPECT_EQ(profile.SectionEntries("magyar"), (Entries{{"m001", "first"}}));
    EXPECT_EQ(profile.SectionEntries("English"), (Entries{{"m001", "e"}}));
}

// Keys are not compared with each other here: both lines stay, each in its own spelling, and
// whoever reads the entries decides which one counts.
TEST(Profile, DuplicateKeysStayInOrder)
{
    const TProfile profile = TProfile::Parse("[s]\nm001=one\nM001=two\n");
    EXPECT_EQ(profile.SectionEntries("s"), (Entries{{"m001", "one"}, {"M001", "two"}}));
}

TEST(Profile, AMegabyteLineIsCutToTheTextLimit)
{
    // 1 << 20 is 1048576 characters, used both as a text and as a section name.
    const std::string huge(1 << 20, 'x');
    const TProfile profile =
        TProfile::Parse("[s]\nm001=" + huge + "\nm002=after\n[" + huge + "]\nm003=z\n");
    const Entries entries = profile.SectionEntries("s");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].second, std::string(TProfile::MaxTextLength, 'x'));
    // The rest of the cut line must be skipped up to its line end, or it would disturb the entry
    // that follows.
    EXPECT_EQ(entries[1], (TProfile::Entry{"m002", "after"}));
    EXPECT_EQ(profile.SectionEntries(huge), (Entries{{"m003", "z"}}));
}

TEST(Profile, NulBytesEndALineAndAByteOrderMarkIsNoPartOfTheFile)
{
    using namespace std::string_literals;
    // The s suffix builds the string with its full length; a plain literal would stop at the first
    // NUL. Left in place, the three leading bytes would keep "[s]" from being seen as a header.
    // Other bytes above 7F pass through unchanged.
    const TProfile profile =
        TProfile::Parse("\xEF\xBB\xBF[s]\nm001=ab\0cd\nm002=\0\nm003=\xC3\xA9t\xC3\xA9\n"s);
    EXPECT_EQ(profile.SectionNames(), (std::vector<std::string>{"s"}));
    EXPECT_EQ(profile.SectionEntries("s"),
              (Entries{{"m001", "ab"}, {"m002", ""}, {"m003", "\xC3\xA9t\xC3\xA9"}}));
}

// Since the content cannot be foreseen, only the rules that hold for any input are checked: a key
// is never empty and has no equals sign, and a text keeps to the limit.
TEST(Profile, BinaryGarbageGivesWhateverLinesItHoldsAndNeverFails)
{
    // The fixed seed makes a failure repeatable. The sizes run from 1000 to 1000 + 49 * 997 =
    // 49853 bytes.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 50; ++round) {
        std::string bytes(static_cast<std::size_t>(1000 + round * 997), '\0');
        for (char &c : bytes)
            c = static_cast<char>(byte(random));
        const TProfile profile = TProfile::Parse(bytes);
        for (const std::string &name : profile.SectionNames()) {
            for (const TProfile::Entry &entry : profile.SectionEntries(name)) {
                EXPECT_FALSE(entry.first.empty());
                EXPECT_EQ(entry.first.find('='), std::string::npos);
                EXPECT_LE(entry.second.size(), TProfile::MaxTextLength);
            }
        }
    }
}

// Callers get the same empty result for no file, a folder and an empty text, and cannot tell them
// apart.
TEST(Profile, AMissingFileOrAFolderReadsAsNoSections)
{
    QTemporaryDir dir;
    EXPECT_TRUE(TProfile::Read(dir.filePath("missing.ini").toStdString()).SectionNames().empty());
    EXPECT_TRUE(TProfile::Read(dir.path().toStdString()).SectionNames().empty());
    EXPECT_TRUE(TProfile::Parse("").SectionNames().empty());

    const std::string file = dir.filePath("languages.ini").toStdString();
    testsupport::WriteFile(file, "[a]\nm001=1\n");
    // Shows that Read does find sections in a proper file, so the empty results above mean
    // something.
    EXPECT_EQ(TProfile::Read(file).SectionEntries("A"), (Entries{{"m001", "1"}}));
}

TEST(SameTextIgnoringCase, FoldsAsciiLettersOnly)
{
    EXPECT_TRUE(platform::SameTextIgnoringCase("English", "eNGLISH"));
    EXPECT_TRUE(platform::SameTextIgnoringCase("", ""));
    EXPECT_FALSE(platform::SameTextIgnoringCase("English", "English "));
    // The codes 40 and 60 (hex) differ only in the bit that separates upper from lower case, as do
    // 5B and 7B below. Folding by that bit alone, without a check for letters, would make them
    // equal.
    EXPECT_FALSE(platform::SameTextIgnoringCase("@", "`")); // neighbours of the letters
    EXPECT_FALSE(platform::SameTextIgnoringCase("[", "{"));
}

} // namespace
