/*
 * Checks a registry kept in ini files, one for each root, with a section for each key and a line
 * for each value. A test gets a temporary configuration folder, opens a key and then reads or
 * writes values through it; many look at the file itself as well. Writes go to a temporary file
 * that is then renamed over the real one, and each write also clears away what dead writers left
 * behind. The last tests prove this by killing writer processes and by holding a file lock. A file
 * with damaged lines is refused whole and never rewritten.
 */
#include "platform/registry.h"
#include "tests/testsupport.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using platform::RootKey;
using platform::TRegistry;
using testsupport::ReadFile;
using testsupport::TempConfigHome;
using testsupport::WriteFile;

namespace {

// The leading backslash makes the path start at the root, whatever key is open.
const std::string serverKey = "\\SOFTWARE\\Brindel\\OrvaneServer";

TEST(Registry, RootsLiveInTheirOwnFiles)
{
    TempConfigHome home;
    EXPECT_EQ(TRegistry(RootKey::CurrentUser).FileName(),
              home.file("orvane/HKEY_CURRENT_USER.ini"));
    EXPECT_EQ(TRegistry(RootKey::LocalMachine).FileName(),
              home.file("orvane/HKEY_LOCAL_MACHINE.ini"));

    TRegistry reg(RootKey::LocalMachine);
    ASSERT_TRUE(reg.OpenKey(serverKey, true));
    ASSERT_TRUE(reg.WriteString("Description", "Office scanner"));
    // The section is the key's path without its leading backslash, and a blank line closes it.
    EXPECT_EQ(ReadFile(reg.FileName()),
              "[SOFTWARE\\Brindel\\OrvaneServer]\nDescription=Office scanner\n\n");
    // The key was created under the other root only, so it must not be found here.
    TRegistry user(RootKey::CurrentUser);
    EXPECT_FALSE(user.OpenKey(serverKey, false));
}

TEST(Registry, OpeningWithoutCreateNeedsTheKey)
{
    TempConfigHome home;
    TRegistry reg(RootKey::LocalMachine);
    EXPECT_FALSE(reg.OpenKey(serverKey, false));
    EXPECT_FALSE(reg.IsOpen());
    // With no key open, reading gives an empty text and writing is refused; neither creates the
    // file.
    EXPECT_EQ(reg.ReadString("Scanner"), "");
    EXPECT_FALSE(reg.WriteString("Scanner", "x"));
    // Nothing was written by the failed open and the refused write.
    struct stat st
    {
    };
    EXPECT_NE(::stat(reg.FileName().c_str(), &st), 0);

    ASSERT_TRUE(reg.OpenKey(serverKey, true));
    // Closed first, so that the next open really has to find the key, here in another spelling.
    reg.CloseKey();
    EXPECT_TRUE(reg.OpenKey("\\software\\BRINDEL\\orvaneserver", false));
    EXPECT_EQ(reg.ReadString("Missing"), "");
    EXPECT_FALSE(reg.ValueExists("Missing"));
}

TEST(Registry, ValuesComeBackByteForByte)
{
    TempConfigHome home;
    // An entry is one line, so line ends, outer blanks, backslashes and NUL must be stored in some
    // escaped form to come back. A backslash followed by n is text and must not turn into a
    // newline. The explicit lengths are the byte counts; without its 10 the text with the NUL
    // would be cut to three characters.
    const std::string values[] = {
        "",
        " padded  ",
        "C:\\Scan\\pic.jpg",
        "line1\r\nline2\n",
        "\\n is not a newline",
        "a=b;c#d[e]",
        std::string("\xe1rv\xedzt\xfbr\xf5", 9), // 8-bit text of another code page
        std::string("nul\0inside", 10),
        "\"C:\\Program Files\\Orvane\\OrvaneServer.exe\"",
    };
    TRegistry reg(RootKey::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Brindel\\Orvane", true));
    int i = 0;
    for (const auto &v : values)
        ASSERT_TRUE(reg.WriteString("V" + std::to_string(i++), v));
    // A second object has to take the values from the file, not from the first one's memory. They
    // are asked for as "v0", "v1" and so on, although they were written with a capital V.
    TRegistry again(RootKey::CurrentUser);
    ASSERT_TRUE(again.OpenKey("\\SOFTWARE\\Brindel\\Orvane", false));
    i = 0;
    for (const auto &v : values)
        EXPECT_EQ(again.ReadString("v" + std::to_string(i++)), v) << "value " << i - 1;
}

TEST(Registry, OverwritesDeletesAndKeepsOtherKeys)
{
    TempConfigHome home;
    TRegistry reg(RootKey::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Brindel\\Orvane\\RecentFiles", true));
    ASSERT_TRUE(reg.WriteString("F0", "/a.jpg"));
    ASSERT_TRUE(reg.WriteString("F1", "/b.jpg"));
    // Opening by a full path leaves the key that was open and moves to this one.
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Brindel\\Orvane", true));
    ASSERT_TRUE(reg.WriteString("Language", "English"));
    ASSERT_TRUE(reg.WriteString("language", "Magyar")); // same value, other spelling
    EXPECT_EQ(reg.ReadString("Language"), "Magyar");
    EXPECT_TRUE(reg.DeleteValue("LANGUAGE"));
    EXPECT_FALSE(reg.ValueExists("Language"));

    EXPECT_TRUE(reg.KeyExists("\\SOFTWARE\\Brindel\\Orvane\\RecentFiles"));
    // The open key lies above the deleted one, so it stays open and stays in the file.
    ASSERT_TRUE(reg.DeleteKey("\\SOFTWARE\\Brindel\\Orvane\\RecentFiles"));
    EXPECT_FALSE(reg.KeyExists("\\SOFTWARE\\Brindel\\Orvane\\RecentFiles"));
    EXPECT_TRUE(reg.KeyExists("\\SOFTWARE\\Brindel\\Orvane"));

    // Deleting a key takes its subkeys along.
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Brindel\\Orvane\\RecentFiles", true));
    ASSERT_TRUE(reg.WriteString("F0", "/c.jpg"));
    // This key was never created by itself, only keys below it, and deleting it still has to work.
    ASSERT_TRUE(reg.DeleteKey("\\SOFTWARE\\Brindel"));
    // The open key went with its parent, so the registry must not go on pointing at it.
    EXPECT_FALSE(reg.IsOpen());
    EXPECT_FALSE(reg.KeyExists("\\SOFTWARE\\Brindel\\Orvane\\RecentFiles"));
    EXPECT_TRUE(reg.OpenKey("\\SOFTWARE", false) == false);
}

TEST(Registry, RelativeKeysOpenBelowTheCurrentOne)
{
    TempConfigHome home;
    TRegistry reg(RootKey::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Brindel\\Orvane", true));
    // Without a leading backslash the name is added to the path of the open key.
    ASSERT_TRUE(reg.OpenKey("RecentFiles", true));
    EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\Brindel\\Orvane\\RecentFiles");
}

// A damaged or unreadable file is a root where nothing opens: reads are empty,
// writes are refused, and the file stays as it was.
TEST(Registry, DamagedOrUnreadableFilesAreLeftAlone)
{
    // Each text has one thing wrong: a value before any key, a header without its end, a line
    // without an equals sign, an empty key name, and binary data of 16 bytes with NULs inside.
    // Unlike TProfile, which skips such lines, the registry refuses the whole file.
    const std::string damaged[] = {
        "Scanner=outside any key\n",
        "[SOFTWARE\\Brindel\\OrvaneServer\nScanner=x\n",
        "[SOFTWARE\\Brindel\\OrvaneServer]\nno equals sign here\n",
        "[]\n",
        std::string("\x89PNG\r\n\x1a\n\0\0binary", 16),
    };
    for (const auto &text : damaged) {
        TempConfigHome home;
        TRegistry reg(RootKey::LocalMachine);
        ::mkdir(home.file("orvane").c_str(), 0700);
        WriteFile(reg.FileName(), text);
        EXPECT_FALSE(reg.OpenKey(serverKey, false));
        // Asking to create the key must fail as well, since writing would replace contents that
        // could not be read.
        EXPECT_FALSE(reg.OpenKey(serverKey, true));
        EXPECT_EQ(reg.ReadString("Scanner"), "");
        EXPECT_FALSE(reg.WriteString("Scanner", "y"));
        // Byte for byte the same: neither the opens nor the refused write touched the file.
        EXPECT_EQ(ReadFile(reg.FileName()), text);
    }

    TempConfigHome home;
    TRegistry reg(RootKey::LocalMachine);
    ::mkdir(home.file("orvane").c_str(), 0700);
    // A folder where the file should be cannot be read or replaced.
    ::mkdir(reg.FileName().c_str(), 0700);
    EXPECT_FALSE(reg.OpenKey(serverKey, true));
}

// An escape the registry does not know spoils that value alone, not the file. ValueExists tells it
// from a missing value, which also reads as empty.
TEST(Registry, AValueThatIsNotTextReadsEmptyAndSurvivesOtherWrites)
{
    TempConfigHome home;
    TRegistry reg(RootKey::LocalMachine);
    ::mkdir(home.file("orvane").c_str(), 0700);
    WriteFile(reg.FileName(), "; kept\n[SOFTWARE\\Brindel\\OrvaneServer]\r\n"
                              "Scanner=bad \\x escape\r\nDescription=Front desk\r\n");
    ASSERT_TRUE(reg.OpenKey(serverKey, false));
    EXPECT_TRUE(reg.ValueExists("Scanner"));
    EXPECT_EQ(reg.ReadString("Scanner"), "");
    EXPECT_EQ(reg.ReadString("Description"), "Front desk");
    ASSERT_TRUE(reg.WriteString("AutoStart", "1"));
    const std::string after = ReadFile(reg.FileName());
    // The unreadable value is written back as it was found, not as the empty text it reads as.
    // Only the line end changes, from CR LF to LF.
    EXPECT_NE(after.find("Scanner=bad \\x escape\n"), std::string::npos) << after;
    EXPECT_NE(after.find("AutoStart=1\n"), std::string::npos) << after;
}

TEST(Registry, NamesThatWouldNotReadBackAreRefused)
{
    TempConfigHome home;
    TRegistry reg(RootKey::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Brindel\\Orvane", true));
    // Read back, an equals sign would split the name, a bracket would start a header, a line break
    // would make two lines and a semicolon a comment.
    for (const char *name : {"a=b", "[x]", "line\nbreak", ";comment"})
        EXPECT_FALSE(reg.WriteString(name, "v")) << name;
    EXPECT_FALSE(reg.OpenKey("\\bad]key", true));
    // The empty name is allowed and is a value like any other.
    EXPECT_TRUE(reg.WriteString("", "default value"));
    EXPECT_EQ(reg.ReadString(""), "default value");
}

} // namespace

namespace {

// The writers' temporary files beside a root's file.
std::vector<std::string> Leftovers(const std::string &folder)
{
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // A finished file ends in ".ini"; a temporary one has a further suffix after it.
        if (name.find(".ini.") != std::string::npos)
            found.push_back(name);
    }
    return found;
}

// Gives the permission bits, or 0 for a file that is not there, which no expected mode equals.
mode_t ModeOf(const std::string &path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// In each round a child process writes without end until it is killed. No kill may damage the real
// file, and one later write must clear all the remains.
TEST(Registry, WritersKilledMidWayLeaveNothingBehindTheNextWrite)
{
    TempConfigHome home;
    TRegistry reg(RootKey::LocalMachine);
    ASSERT_TRUE(reg.OpenKey(serverKey, true));
    // A file large enough that a write takes a while.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(reg.WriteString("Value" + std::to_string(i), std::string(200, 'x')));
    const std::string folder = home.file("orvane");

    std::size_t seen = 0;
    // The wait before the kill changes from round to round, from 200 to just under 3200
    // microseconds, to hit different moments of a write: round 3 waits 3191, round 4 only 1188.
    for (int round = 0; round < 60; ++round) {
        // The writer says when its writes run, so each kill lands among them
        // however slowly the child starts (sanitizer builds).
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(started[0]);
            // The child opens its own registry. It leaves only by _exit or by the signal, so it
            // never runs the parent's destructors, which would clean up the folder still in use.
            TRegistry writer(RootKey::LocalMachine);
            if (writer.OpenKey(serverKey, false))
                for (int i = 0;; ++i) {
                    writer.WriteString("Counter", std::to_string(i));
                    // Sent after the first complete write, and only once.
                    if (i == 0 && ::write(started[1], "w", 1) != 1)
                        ::_exit(1);
                }
            ::_exit(1);
        }
        ::close(started[1]);
        char mark = 0;
        // The parent has closed its own writing end, so if the child ends early the read returns 0
        // instead of waiting forever.
        const bool writing = ::read(started[0], &mark, 1) == 1;
        ::close(started[0]);
        ::usleep(static_cast<useconds_t>(200 + (round * 997) % 3000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Checked only after the child has been killed and waited for, so a failure here leaves no
        // process behind.
        ASSERT_TRUE(writing);
        // Death by signal shows that the child was still in its loop and had not given up with
        // _exit.
        ASSERT_TRUE(WIFSIGNALED(status));
        // A leftover may be counted in several rounds; only whether the sum is above zero matters.
        seen += Leftovers(folder).size();
    }
    // The fault only shows when some kill hit a write.
    EXPECT_GT(seen, 0u) << "no kill came between a write and its rename";

    ASSERT_TRUE(reg.WriteString("Description", "after the kills"));
    EXPECT_EQ(Leftovers(folder), std::vector<std::string>());
    EXPECT_EQ(reg.ReadString("Description"), "after the kills");
    // The last of the large values is still whole, so no half-written file ever took the real
    // one's place.
    EXPECT_EQ(reg.ReadString("Value199"), std::string(200, 'x'));
    EXPECT_EQ(ModeOf(reg.FileName()), 0600u);
}

TEST(Registry, OnlyTheLeftoversOfDeadWritersAreRemoved)
{
    TempConfigHome home;
    TRegistry reg(RootKey::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Brindel\\Orvane", true));
    const std::string folder = home.file("orvane");
    // A writer's temporary file is the root's file name, a dot and six letters or digits. The
    // names further down miss that by length, by a dash or by belonging to another file, and must
    // be kept.
    const std::vector<std::string> stale = {"HKEY_CURRENT_USER.ini.a1B2c3",
                                            "HKEY_CURRENT_USER.ini.zzzzzz"};
    for (const auto &name : stale)
        WriteFile(folder + "/" + name, "[half");
    // Not a writer's temporary file, or another root's, or another program's.
    const std::vector<std::string> others = {"HKEY_CURRENT_USER.ini.bak",
                                             "HKEY_CURRENT_USER.ini.a1-2c3", "notes.ini.abcdef"};
    for (const auto &name : others)
        WriteFile(folder + "/" + name, "keep");
    // A writer that is still at work holds its file's lock.
    const std::string live = folder + "/HKEY_CURRENT_USER.ini.Live01";
    WriteFile(live, "[being written");
    const int fd = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The lock belongs to this open file, not to the process, so the registry meets it as a
    // foreign one although it runs in the same process.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    // The cleaning is part of an ordinary write; no separate call is needed.
    ASSERT_TRUE(reg.WriteString("Language", "English"));
    for (const auto &name : stale)
        EXPECT_FALSE(std::filesystem::exists(folder + "/" + name)) << name;
    for (const auto &name : others)
        EXPECT_EQ(ReadFile(folder + "/" + name), "keep") << name;
    // Its name fits the pattern exactly, so only the lock has kept it.
    EXPECT_EQ(ReadFile(live), "[being written");
    ::close(fd);

    // Once its writer is gone, the next write removes it too.
    ASSERT_TRUE(reg.WriteString("Language", "Magyar"));
    // Closing the descriptor released the lock, which left the file like any other leftover.
    EXPECT_FALSE(std::filesystem::exists(live));
    EXPECT_EQ(reg.ReadString("Language"), "Magyar");
    EXPECT_EQ(ModeOf(reg.FileName()), 0600u);
}

} // namespace
