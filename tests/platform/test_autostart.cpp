#include "autostart.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using platform::AutostartEntry;
using testsupport::ReadFile;
using testsupport::TempConfigHome;
using testsupport::WriteFile;

namespace {

TEST(Autostart, WritesAValidEntryThatReadsBackExactly)
{
    TempConfigHome home;
    const AutostartEntry entry("OrvaneServer");
    EXPECT_EQ(entry.FileName(), home.file("autostart/OrvaneServer.desktop"));
    EXPECT_FALSE(entry.ReadCommand().has_value());

    const std::string commands[] = {
        platform::QuotedProgramPath(),
        "\"/opt/My Scanner/OrvaneServer\"",
        "\"/odd\\path\"",
    };
    for (const auto &command : commands) {
        ASSERT_TRUE(entry.Write(command, "Orvane Server"));
        EXPECT_EQ(entry.ReadCommand().value_or("<none>"), command);
    }
    const std::string text = ReadFile(entry.FileName());
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nName=Orvane Server\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=\"/odd\\\\path\"\n"), std::string::npos) << text;

    EXPECT_TRUE(entry.Remove());
    EXPECT_FALSE(entry.ReadCommand().has_value());
    EXPECT_TRUE(entry.Remove()); // nothing left to remove is no failure
}

TEST(Autostart, QuotesTheProgramsFullPath)
{
    const std::string quoted = platform::QuotedProgramPath();
    ASSERT_GE(quoted.size(), 3u);
    EXPECT_EQ(quoted.front(), '"');
    EXPECT_EQ(quoted.back(), '"');
    EXPECT_EQ(quoted[1], '/');
}

TEST(Autostart, OnlyTheMainGroupsExecCounts)
{
    TempConfigHome home;
    const AutostartEntry entry("OrvaneServer");
    ASSERT_TRUE(entry.Write("\"/a\"", "x"));
    WriteFile(entry.FileName(),
              "[Desktop Action other]\nExec=\"/b\"\n[Desktop Entry]\r\nExec=\"/c\"\r\n");
    EXPECT_EQ(entry.ReadCommand().value_or(""), "\"/c\"");
    WriteFile(entry.FileName(), "garbage without groups\nExec=\"/d\"\n");
    EXPECT_FALSE(entry.ReadCommand().has_value());
}

TEST(Autostart, ACommandWithALineBreakIsRefused)
{
    TempConfigHome home;
    const AutostartEntry entry("OrvaneServer");
    EXPECT_FALSE(entry.Write("\"/a\"\nExec=evil", "x"));
    EXPECT_FALSE(entry.ReadCommand().has_value());
}

} // namespace
