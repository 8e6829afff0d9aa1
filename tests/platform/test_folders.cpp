// The working folders: the temporary-folder rule and the private runtime folder.
#include "platform/folders.h"
#include "tests/testsupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::ScopedEnv;

namespace {

// Variables are cleared for the whole table so that the fallbacks are seen.
class TempFolderTest : public ::testing::Test
{
protected:
    ScopedEnv temp_{"temp", std::nullopt}, TEMP_{"TEMP", std::nullopt}, tmp_{"tmp", std::nullopt},
        TMP_{"TMP", std::nullopt};
};

TEST_F(TempFolderTest, FallsBackFromTempToTmpToThePrivateFolder)
{
    QTemporaryDir runtime;
    ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().toStdString());
    const std::string v100(100, 't');
    struct Case
    {
        std::optional<std::string> temp, tmp;
        std::string expected;
    } const cases[] = {
        {"/var/scan", "/other", "/var/scan"},
        {std::nullopt, "/other", "/other"},
        {v100, "/other", "/other"}, // too long for the buffer: next rule
        {v100, v100, runtime.path().toStdString()},
        {std::nullopt, std::nullopt, runtime.path().toStdString()},
        {"/", std::nullopt, "/"}, // the root keeps its slash; "/sctmp.jpg" then follows it
    };
    for (const auto &c : cases) {
        ScopedEnv temp("TEMP", c.temp), tmp("TMP", c.tmp);
        EXPECT_EQ(platform::TempFolder().value_or("<none>"), c.expected);
    }
}

TEST_F(TempFolderTest, PrivateFolderInTmpIsCreatedForTheUserAlone)
{
    // Only an absolute runtime folder counts; otherwise the one in /tmp is made.
    const std::optional<std::string> runtimes[] = {std::nullopt, "", "run/user"};
    for (const auto &runtime : runtimes) {
        ScopedEnv xdg("XDG_RUNTIME_DIR", runtime);
        const auto folder = platform::TempFolder();
        ASSERT_TRUE(folder.has_value()) << runtime.value_or("<unset>");
        EXPECT_EQ(*folder, "/tmp/orvane-" + std::to_string(::getuid()));
        EXPECT_EQ(platform::PrivateRuntimeFolder(), *folder);
        struct stat st
        {
        };
        ASSERT_EQ(::lstat(folder->c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_EQ(st.st_mode & 0077, 0u);
    }
}

} // namespace
