/*
 * Checks field splitting, environment lookup and folder cutting against tables of literal results.
 * GetField is tested first with chosen rows and then against a plain copying model over a
 * generated set of short texts. FieldReader goes through the same set beside it, so indexed and
 * sequential reading must agree. The environment tests hold their variables in ScopedEnv objects
 * while GetEnvVar reads.
 */
#include "shared/rutinok.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using rutinok::GetField;
using testsupport::ScopedEnv;

namespace {

struct FieldCase
{
    const char *text;
    char separator;
    std::uint16_t n;
    const char *expected;
};

TEST(GetField, SplitsAsSeparatedTextsAreRead)
{
    // Fields count from 1, and number 0 gives an empty text. So does a number past the end: field
    // 2 of "A;", which is there but empty, cannot be told from field 4 of "A;B;C".
    const FieldCase cases[] = {
        {"A;B;C", ';', 1, "A"},
        {"A;B;C", ';', 2, "B"},
        {"A;B;C", ';', 3, "C"},
        {"A;B;C", ';', 4, ""},
        {"A;B;C", ';', 65535, ""},
        {"A;B;C", ';', 0, ""},
        {"", ';', 0, ""},
        {"", ';', 1, ""},
        {"", ';', 2, ""},
        {"A;", ';', 1, "A"},
        {"A;", ';', 2, ""},
        {";A", ';', 1, ""},
        {";A", ';', 2, "A"},
        {"A;;B", ';', 2, ""},
        {"A;;B", ';', 3, "B"},
        {"ABC", ';', 1, "ABC"},
        {"ABC", ';', 2, ""},
        {"aXbxc", 'x', 1, "aXb"}, // case matters
        {"aXbxc", 'x', 2, "c"},
        {"0|0|8.5|11.69", '|', 3, "8.5"},
        {"0|0|8.5|11.69", '|', 4, "11.69"},
        {"300,0", ',', 1, "300"},
        {"75#100#", '#', 3, ""},
        {"pic.1.jpg", '.', 1, "pic"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetField(c.text, c.separator, c.n), c.expected)
            << '"' << c.text << "\" field " << c.n << " at '" << c.separator << "'";
}

TEST(GetField, LeavesTheCallersTextAlone)
{
    const std::string text = "A;B";
    EXPECT_EQ(GetField(text, ';', 2), "B");
    EXPECT_EQ(text, "A;B");
}

// The rule as written: copy the rest, cut the field off its front, N times.
std::string CopyingGetField(std::string rest, char separator, std::uint16_t n)
{
    std::string result;
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto p = rest.find(separator);
        result = rest.substr(0, p);
        // npos + 1 wraps to 0, so without this test the last field would be handed out again for
        // each higher n. For "A;;B" the rest is ";B", then "B", then nothing.
        rest = p == std::string::npos ? std::string() : rest.substr(p + 1);
    }
    return result;
}

TEST(GetField, EveryFieldOfEveryShortTextAsTheCopyingRuleGivesIt)
{
    // All texts of up to six characters over "a", ";" and "b", every field
    // number to two past the last: separators at both ends, in runs, alone.
    const char alphabet[] = {'a', ';', 'b'};
    std::vector<std::string> texts{""};
    for (std::size_t from = 0, length = 1; length <= 6; ++length) {
        // The texts between from and to are those one character shorter. The end is fixed before
        // the loop appends, or the loop would chase its own output. The list grows to 1 + 3 + 9 +
        // 27 + 81 + 243 + 729 = 1093 texts.
        const std::size_t to = texts.size();
        for (std::size_t i = from; i < to; ++i)
            for (const char c : alphabet)
                texts.push_back(texts[i] + c);
        from = to;
    }
    for (const std::string &text : texts) {
        rutinok::FieldReader reader(text, ';');
        for (std::uint16_t n = 0; n <= text.size() + 2; ++n) {
            const std::string expected = CopyingGetField(text, ';', n);
            ASSERT_EQ(GetField(text, ';', n), expected) << '"' << text << "\" field " << n;
            // The reader moves on by one field with each Next, so it must not be called for n = 0;
            // after that its nth read is field n.
            if (n > 0) {
                ASSERT_EQ(reader.Next(), expected) << '"' << text << "\" read " << n;
            }
        }
    }
}

TEST(GetEnvVar, EnvironmentValuesAndTheirLimits)
{
    // A value of 99 characters is returned and one of 100 gives an empty text, not a shortened
    // one. An unset name reads the same as an empty value.
    const std::string v99(99, 'x'), v100(100, 'y');
    struct Case
    {
        const char *set;
        std::string value;
        const char *read;
        std::string expected;
    } const cases[] = {
        {"ORVANE_T", "abc", "ORVANE_T", "abc"},
        {"ORVANE_T", "abc", "orvane_t", "abc"}, // names match without regard to case
        {"ORVANE_T", v99, "ORVANE_T", v99},
        {"ORVANE_T", v100, "ORVANE_T", ""},
        {"ORVANE_T", "", "ORVANE_T", ""},
        {"ORVANE_T", "abc", "ORVANE_OTHER", ""},
        {"ORVANE_T", "abc", "", ""},
        {"ORVANE_T", "abc", "ORVANE_T=abc", ""},
    };
    for (const auto &c : cases) {
        ScopedEnv env(c.set, c.value);
        EXPECT_EQ(rutinok::GetEnvVar(c.read), c.expected) << c.read << " with " << c.value.size();
    }
}

TEST(GetEnvVar, ExactSpellingWinsOverOthers)
{
    ScopedEnv upper("ORVANE_CASE", "upper"), lowerCase("orvane_case", "lower");
    EXPECT_EQ(rutinok::GetEnvVar("orvane_case"), "lower");
    EXPECT_EQ(rutinok::GetEnvVar("ORVANE_CASE"), "upper");
}

TEST(FolderOf, CutsAtTheLastSlash)
{
    // The slash itself goes, except where it is the root. A trailing slash is the last one, so
    // "/home/ann/" gives "/home/ann" and not "/home".
    const std::pair<const char *, const char *> cases[] = {
        {"/home/ann/scan/pic.jpg", "/home/ann/scan"},
        {"/pic.jpg", "/"},
        {"pic.jpg", ""},
        {"/home/ann/", "/home/ann"},
        {"", ""},
    };
    for (const auto &[path, folder] : cases)
        EXPECT_EQ(rutinok::FolderOf(path), folder) << path;
}

} // namespace
