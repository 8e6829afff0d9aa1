#include "platform/autostart.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A relative XDG_CONFIG_HOME is passed over in favour of HOME. With neither usable the result is
// empty, which FileName hands on and Write and Remove turn into false.
std::string autostartFolder()
{
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/autostart";
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/autostart";
    return {};
}

// The general escapes of a string value: backslash, newline, tab and CR.
std::string escapeValue(const std::string &value)
{
    std::string out;
    for (const char c : value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Reverses escapeValue and also takes \s, which escapeValue never produces. A lone backslash at
// the end or an unknown escape gives no value, and ReadCommand then falls back to the raw text.
std::optional<std::string> unescapeValue(const std::string &raw)
{
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out += raw[i];
            continue;
        }
        if (++i == raw.size())
            return std::nullopt;
        switch (raw[i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

bool isExecEscaped(char c)
{
    return c == '"' || c == '`' || c == '$' || c == '\\';
}

// One quoted argument of an Exec line, before the general escapes: inside the
// quotes ", `, $ and \ take a backslash, and every % is doubled so that none
// reads as a field code.
std::string quotedArgument(const std::string &program)
{
    std::string out = "\"";
    for (const char c : program) {
        // The path /opt/a$b becomes "/opt/a\$b" here; escapeValue then doubles the backslash, so
        // the file holds "/opt/a\\$b".
        if (isExecEscaped(c))
            out += '\\';
        out += c;
        if (c == '%')
            out += '%';
    }
    return out + "\"";
}

// The program of an Exec line that holds one quoted argument written as
// quotedArgument writes it; anything else is no such line.
std::optional<std::string> programOfArgument(const std::string &argument)
{
    if (argument.size() < 2 || argument.front() != '"' || argument.back() != '"')
        return std::nullopt;
    std::string program;
    // The loop stops before the closing quote, so looking one character past a backslash or %
    // stays inside the string.
    for (std::size_t i = 1; i + 1 < argument.size(); ++i) {
        char c = argument[i];
        if (c == '\\') {
            c = argument[++i];
            // Standing on the last character means the backslash took the closing quote, which
            // leaves the argument open.
            if (i + 1 == argument.size() || !isExecEscaped(c))
                return std::nullopt;
        } else if (c == '%') {
            if (argument[++i] != '%')
                return std::nullopt;
        } else if (isExecEscaped(c)) {
            // A bare quote ends the argument early, so a line with further arguments, such as "/a"
            // "b", is refused.
            return std::nullopt;
        }
        program += c;
    }
    return program;
}

// The program inside a command in the stored form: its path in double quotes.
std::optional<std::string> programOfCommand(const std::string &command)
{
    // Three characters is the shortest form with a path inside; an empty pair of quotes is
    // refused.
    if (command.size() < 3 || command.front() != '"' || command.back() != '"')
        return std::nullopt;
    return command.substr(1, command.size() - 2);
}

} // namespace

AutostartEntry::AutostartEntry(std::string name) : name_(std::move(name)) {}

std::string AutostartEntry::FileName() const
{
    const std::string folder = autostartFolder();
    return folder.empty() ? std::string() : folder + "/" + name_ + ".desktop";
}

std::optional<std::string> AutostartEntry::ReadCommand() const
{
    std::ifstream in(FileName(), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        // Lines ended by CR LF must lose the CR, or neither the group name nor the closing quote
        // would match.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (inMainGroup && line.rfind("Exec=", 0) == 0) {
            // An entry of another form reads as its stored text, which never
            // equals a quoted path that Write would store differently.
            const std::string raw = line.substr(5);
            const std::optional<std::string> value = unescapeValue(raw);
            const std::optional<std::string> program =
                value ? programOfArgument(*value) : std::nullopt;
            return program ? "\"" + *program + "\"" : raw;
        }
    }
    return std::nullopt;
}

bool AutostartEntry::Write(const std::string &command, const std::string &displayName) const
{
    const std::string file = FileName();
    const std::optional<std::string> program = programOfCommand(command);
    if (file.empty() || !program || program->find_first_of("\r\n") != std::string::npos)
        return false;
    const std::string folder = file.substr(0, file.rfind('/'));
    // Creates the folder one level at a time: for /home/u/.config/autostart it tries /home,
    // /home/u, /home/u/.config and then the whole. A level already there reports EEXIST and is
    // passed over. Starting at 1 skips the empty prefix before the leading slash.
    for (std::size_t i = 1; i <= folder.size(); ++i)
        if (i == folder.size() || folder[i] == '/')
            if (::mkdir(folder.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST)
                return false;

    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=" << escapeValue(displayName) << "\n"
          << "Exec=" << escapeValue(quotedArgument(*program))
          << "\n"
          // An entry whose program is gone does nothing.
          << "TryExec=" << escapeValue(*program) << "\n"
          << "Icon=orvane-server\n"
          << "Terminal=false\n"
          << "X-GNOME-Autostart-enabled=true\n";
    const std::string text = entry.str();

    // QSaveFile writes to a temporary file and replaces the target only at commit, so a short
    // write leaves an earlier entry as it was.
    QSaveFile out(QString::fromLocal8Bit(file.c_str()));
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const auto size = static_cast<qint64>(text.size());
    return out.write(text.data(), size) == size && out.commit();
}

bool AutostartEntry::Remove() const
{
    const std::string file = FileName();
    if (file.empty())
        return false;
    return std::remove(file.c_str()) == 0 || errno == ENOENT;
}

std::string QuotedProgramPath()
{
    return "\"" + QCoreApplication::applicationFilePath().toLocal8Bit().toStdString() + "\"";
}

} // namespace platform
