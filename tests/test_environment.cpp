// What every test program starts with, whatever the caller left in the
// environment (CTest gives this one odd spellings of the temporary folders).
#include "platform/folders.h"

#include <cctype>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace {

std::string Lower(std::string text)
{
    // tolower is undefined for a negative value other than EOF, so a char above 127 has to become
    // unsigned first.
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

TEST(TestEnvironment, NoTemporaryFolderOfTheCallerIsLeft)
{
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // Lowering the name catches spellings such as "Temp". An entry without '=' is taken whole,
        // since find then gives npos.
        const std::string name = Lower(entry.substr(0, entry.find('=')));
        EXPECT_NE(name, "temp") << entry;
        EXPECT_NE(name, "tmp") << entry;
    }
}

TEST(TestEnvironment, TheProgramsWorkInAPrivateFolderOfTheTest)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    EXPECT_STRNE(runtime, "/nonexistent/run");
    struct stat st
    {
    };
    // lstat does not follow links, so a symbolic link to a folder fails the directory test below.
    // The mask 0777 drops the type bits, leaving rights for the owner alone.
    ASSERT_EQ(::lstat(runtime, &st), 0) << runtime;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(platform::TempFolder(), std::string(runtime));

    const char *config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config[0], '/');
}
