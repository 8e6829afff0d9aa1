// Which SANE configuration bounds the net backend's wait on a host.
#include "platform/twain/sanehandles.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace twain::detail;

namespace {

using Folders = std::vector<std::string>;

// An unset value gives the system folders alone. A set value is split at the colons and replaces
// them, unless it ends in a colon: "/a:" gives "/a" followed by the system folders.
TEST(SaneConfig, FoldersFollowSanesSearchRule)
{
    const Folders system{".", "/etc/sane.d"};
    const struct
    {
        const char *value;
        Folders folders;
    } cases[] = {
        {nullptr, system},
        {"/a", {"/a"}},
        {"/a:/b", {"/a", "/b"}},
        {"/a:", {"/a", ".", "/etc/sane.d"}},
        {"/a:/b:", {"/a", "/b", ".", "/etc/sane.d"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConfigFolders(c.value), c.folders) << (c.value ? c.value : "(unset)");
}

TEST(SaneConfig, OnlyAnActiveConnectTimeoutLineCounts)
{
    // A line counts when the whole key matches, an equals sign follows and a value is present.
    // Blanks, tabs, a trailing comment and a carriage return are tolerated; a longer key such as
    // connect_timeouts is not.
    const struct
    {
        const char *text;
        bool sets;
    } cases[] = {
        {"", false},
        {"10.255.255.1\n", false},
        {"connect_timeout = 60\n", true},
        {"  connect_timeout=3 # short\nlocalhost\n", true},
        {"localhost\nconnect_timeout\t=\t10\r\n", true},
        {"# connect_timeout = 60\n", false},
        {"connect_timeout =\n", false},
        {"connect_timeouts = 5\n", false},
        {"connect_timeout 5\n", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NetConfSetsTimeout(c.text), c.sets) << '"' << c.text << '"';
}

TEST(SaneConfig, TheFirstNetConfFoundDecides)
{
    QTemporaryDir first, second, empty;
    const auto write = [](const QTemporaryDir &dir, const char *text) {
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before any lookup.
        std::ofstream(dir.filePath(QStringLiteral("net.conf")).toStdString()) << text;
    };
    write(first, "localhost\n");
    write(second, "connect_timeout = 30\n");
    const std::string a = first.path().toStdString(), b = second.path().toStdString(),
                      none = empty.path().toStdString();
    // The search stops at the first folder that holds a net.conf, even if that file sets no
    // timeout; the setting in b is never reached. With b ahead of a, the answer turns to true.
    EXPECT_FALSE(NetTimeoutConfigured({a, b})) << "the first file has none";
    EXPECT_TRUE(NetTimeoutConfigured({none, b, a})) << "a folder without the file is passed over";
    EXPECT_FALSE(NetTimeoutConfigured({none}));
    EXPECT_FALSE(NetTimeoutConfigured({}));
}

} // namespace
