// The language file that ships beside the program.
#include "client/langtexts.h"
#include "platform/profile.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// Gives m001 to m039 without m036, 38 keys in all. The built-in English stops at m035, so a
// complete section in the file holds three more.
std::vector<std::string> AllKeys()
{
    std::vector<std::string> keys;
    for (int i = 1; i <= 39; ++i) {
        if (i == 36)
            continue;
        char key[8];
        std::snprintf(key, sizeof key, "m%03d", i);
        keys.emplace_back(key);
    }
    return keys;
}

TEST(LanguageFile, TheBuildPutsTheSourcesFileBesideTheProgram)
{
    const std::string built = testsupport::ReadFile(BUILT_LANGUAGES);
    // Without this, two empty reads would compare equal below and the test would pass with no file
    // at all.
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(built, testsupport::ReadFile(SOURCE_LANGUAGES));
}

TEST(LanguageFile, HoldsAtLeastThreeCompleteLanguagesWithEnglishAmongThem)
{
    const platform::TProfile profile = platform::TProfile::Read(BUILT_LANGUAGES);
    const std::vector<std::string> names = profile.SectionNames();
    EXPECT_GE(names.size(), 3u);
    for (const char *wanted : {"English", "Magyar"})
        EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;

    for (const std::string &name : names) {
        std::set<std::string> keys;
        for (const auto &[key, text] : profile.SectionEntries(name)) {
            EXPECT_FALSE(text.empty()) << name << " " << key;
            // insert reports false in second when the key is already in the set, which is how a
            // repeated line shows up.
            EXPECT_TRUE(keys.insert(key).second) << name << " repeats " << key;
        }
        for (const std::string &key : AllKeys())
            EXPECT_EQ(keys.count(key), 1u) << name << " lacks " << key;
        // With every wanted key already found, an equal count also rules out extra keys.
        EXPECT_EQ(keys.size(), AllKeys().size()) << name;
    }
}

TEST(LanguageFile, ItsEnglishSaysWhatTheBuiltInTextsSay)
{
    const platform::TProfile profile = platform::TProfile::Read(BUILT_LANGUAGES);
    const LanguageLoad english = LanguageLines(profile, "english");
    // If the section were not found, the lines would be the built-in ones and the comparison below
    // would check them against themselves.
    ASSERT_FALSE(english.builtIn);
    const auto &builtIn = BuiltInEnglishLines();
    // The file may hold more lines than the program, but its first ones must follow the built-in
    // order, as they are compared index by index.
    ASSERT_GE(english.lines.size(), builtIn.size());
    for (std::size_t i = 0; i < builtIn.size(); ++i)
        EXPECT_EQ(english.lines[i], builtIn[i]);
}

} // namespace
