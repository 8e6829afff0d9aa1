#include "platform/autostart.h"
#include "tests/testsupport.h"

#include <QProcess>
#include <QStandardPaths>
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

    // Each pass overwrites the same entry, so the backslash path has to stay last: the text checks
    // after the loop look at what that one left in the file.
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
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test: the group header must be the first line.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nName=Orvane Server\n"), std::string::npos);
    // The path's single backslash is doubled by the quoting and doubled again as a string value,
    // so the file holds four of them.
    EXPECT_NE(text.find("\nExec=\"/odd\\\\\\\\path\"\n"), std::string::npos) << text;

    EXPECT_TRUE(entry.Remove());
    EXPECT_FALSE(entry.ReadCommand().has_value());
    EXPECT_TRUE(entry.Remove()); // nothing left to remove is no failure
}

// Runs desktop-file-validate on a file; no value where it is not installed.
std::optional<std::string> ValidatorComplaints(const std::string &file)
{
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        return std::nullopt;
    QProcess run;
    // Standard error is merged in so that complaints count whichever stream they are printed on.
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(validator, {QString::fromStdString(file)});
    // Waits up to 30 seconds. The call also returns false when the program could not be started,
    // so that case gives the same message.
    if (!run.waitForFinished(30000))
        return "desktop-file-validate did not finish";
    const std::string output = run.readAll().toStdString();
    // Any output is a complaint, even with exit code 0, so mere warnings fail the check too. A
    // silent failure still needs a non-empty text, hence "failed".
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0 || !output.empty())
        return output.empty() ? std::string("failed") : output;
    // An empty string means the file passed, which differs from no value, where nothing was
    // checked.
    return std::string();
}

// Lines of the entry that start with key=.
std::string LineOf(const std::string &text, const std::string &key)
{
    // The newline in front ties the key to the start of a line; without it a search for Exec=
    // would also hit TryExec=. A key on the very first line is not found, and of several matches
    // the first one counts.
    const auto start = text.find("\n" + key + "=");
    if (start == std::string::npos)
        return "<no " + key + ">";
    // Starts behind the newline that was matched, or it would find that one again. For "\nA=1\n"
    // start is 0 and end is 4, so three characters from position 1 give "A=1". Without a closing
    // newline the count is huge and substr stops at the end of the text.
    const auto end = text.find('\n', start + 1);
    return text.substr(start + 1, end - start - 1);
}

TEST(Autostart, ProgramPathsWithReservedCharactersGiveValidEntries)
{
    TempConfigHome home;
    const AutostartEntry entry("OrvaneServer");
    struct Case
    {
        // In /opt/$HOME the $ becomes \$ by quoting and \\$ in the file, while TryExec keeps the
        // bare $. A backslash ends up as four in Exec and two in TryExec. A tab is not touched by
        // quoting and appears as \t in both.
        std::string program, exec, tryExec;
    };
    // Exec: quoted, with " ` $ \ escaped inside the quotes and % doubled, then
    // every backslash escaped once more as in any string value. TryExec: a
    // plain string value.
    const Case cases[] = {
        {"/usr/bin/OrvaneServer", R"(Exec="/usr/bin/OrvaneServer")",
         "TryExec=/usr/bin/OrvaneServer"},
        {"/opt/My Scanner/OrvaneServer", R"(Exec="/opt/My Scanner/OrvaneServer")",
         "TryExec=/opt/My Scanner/OrvaneServer"},
        {"/opt/100%/OrvaneServer", R"(Exec="/opt/100%%/OrvaneServer")",
         "TryExec=/opt/100%/OrvaneServer"},
        {"/opt/%f%u/OrvaneServer", R"(Exec="/opt/%%f%%u/OrvaneServer")",
         "TryExec=/opt/%f%u/OrvaneServer"},
        {"/opt/$HOME/OrvaneServer", R"(Exec="/opt/\\$HOME/OrvaneServer")",
         "TryExec=/opt/$HOME/OrvaneServer"},
        {"/opt/say \"hi\"/OrvaneServer", R"(Exec="/opt/say \\"hi\\"/OrvaneServer")",
         R"(TryExec=/opt/say "hi"/OrvaneServer)"},
        {"/opt/`id`/OrvaneServer", R"(Exec="/opt/\\`id\\`/OrvaneServer")",
         "TryExec=/opt/`id`/OrvaneServer"},
        {"/opt/back\\slash/OrvaneServer", R"(Exec="/opt/back\\\\slash/OrvaneServer")",
         R"(TryExec=/opt/back\\slash/OrvaneServer)"},
        {"/opt/it's; a & b | c/OrvaneServer", R"(Exec="/opt/it's; a & b | c/OrvaneServer")",
         "TryExec=/opt/it's; a & b | c/OrvaneServer"},
        {"/opt/tab\there/OrvaneServer", R"(Exec="/opt/tab\there/OrvaneServer")",
         R"(TryExec=/opt/tab\there/OrvaneServer)"},
        {"/opt/all %$\"`\\/OrvaneServer", R"(Exec="/opt/all %%\\$\\"\\`\\\\/OrvaneServer")",
         R"(TryExec=/opt/all %$"`\\/OrvaneServer)"},
    };
    for (const Case &c : cases) {
        // Only the outer quotes are added here. The path goes in unescaped, even with quotes or
        // backslashes of its own, because escaping is the job of Write.
        const std::string command = "\"" + c.program + "\"";
        ASSERT_TRUE(entry.Write(command, "Orvane Server")) << c.program;
        const std::string text = ReadFile(entry.FileName());
        EXPECT_EQ(LineOf(text, "Exec"), c.exec) << c.program;
        EXPECT_EQ(LineOf(text, "TryExec"), c.tryExec) << c.program;
        // What start-up compares with the program's quoted path.
        EXPECT_EQ(entry.ReadCommand().value_or("<none>"), command) << c.program;
        // Without the validator there is no value and this check is passed over; the comparisons
        // above still hold the test.
        if (const std::optional<std::string> complaints = ValidatorComplaints(entry.FileName())) {
            EXPECT_EQ(*complaints, "") << c.program << "\n" << text;
        }
    }
}

TEST(Autostart, AnExecOfAnotherFormIsNoQuotedPath)
{
    TempConfigHome home;
    const AutostartEntry entry("OrvaneServer");
    ASSERT_TRUE(entry.Write("\"/a\"", "x"));
    const struct
    {
        // In each row both strings are equal: an Exec value that is not exactly one quoted path
        // comes back as it stands in the file, with nothing unescaped, so "/odd\\path" keeps both
        // backslashes.
        std::string exec, read;
    } cases[] = {
        {"/usr/bin/OrvaneServer", "/usr/bin/OrvaneServer"}, // unquoted
        {R"("/a" --flag)", R"("/a" --flag)"},               // an argument more
        {R"("/a%f")", R"("/a%f")"},                         // a field code
        {R"("/a\$")", R"("/a\$")"},                         // one backslash: no escape
        {R"("/a\q")", R"("/a\q")"},                         // an escape of no meaning
        {R"("/a\")", R"("/a\")"},                           // cut after its escape
        // An earlier version's entry for a program under /odd\path.
        {R"("/odd\\path")", R"("/odd\\path")"},
    };
    for (const auto &c : cases) {
        WriteFile(entry.FileName(), "[Desktop Entry]\nExec=" + c.exec + "\n");
        EXPECT_EQ(entry.ReadCommand().value_or("<none>"), c.read) << c.exec;
    }
    // What an earlier version wrote for a plain path is still recognised.
    WriteFile(entry.FileName(), "[Desktop Entry]\nExec=\"/usr/bin/OrvaneServer\"\n");
    EXPECT_EQ(entry.ReadCommand().value_or("<none>"), "\"/usr/bin/OrvaneServer\"");
}

TEST(Autostart, QuotesTheProgramsFullPath)
{
    const std::string quoted = platform::QuotedProgramPath();
    // Two quotes and at least one character between them. This has to stop the test on failure,
    // since quoted[1] is read below.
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
    // The first group has an Exec of its own, which must be passed over although it comes earlier.
    // The main group uses CRLF line ends, and the carriage return must not become part of the
    // command.
    WriteFile(entry.FileName(),
              "[Desktop Action other]\nExec=\"/b\"\n[Desktop Entry]\r\nExec=\"/c\"\r\n");
    EXPECT_EQ(entry.ReadCommand().value_or(""), "\"/c\"");
    WriteFile(entry.FileName(), "garbage without groups\nExec=\"/d\"\n");
    EXPECT_FALSE(entry.ReadCommand().has_value());
}

TEST(Autostart, ACommandWithALineBreakOrWithoutQuotesIsRefused)
{
    TempConfigHome home;
    const AutostartEntry entry("OrvaneServer");
    // Written as it is, the line break would put Exec=evil on a line of its own, where it would
    // count as a second key.
    EXPECT_FALSE(entry.Write("\"/a\"\nExec=evil", "x"));
    EXPECT_FALSE(entry.Write("\"/a\rb\"", "x"));
    // The home is fresh, so no command here means that the refused writes left no entry behind.
    EXPECT_FALSE(entry.ReadCommand().has_value());
    // Only a quoted path is a command.
    for (const char *notQuoted : {"/a", "\"/a", "\"\"", ""})
        EXPECT_FALSE(entry.Write(notQuoted, "x")) << notQuoted;
    EXPECT_FALSE(entry.ReadCommand().has_value());
}

} // namespace
