#include "autostart.h"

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

std::string autostartFolder()
{
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/autostart";
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/autostart";
    return {};
}

// Desktop entry values escape backslash, newline, tab and CR; the command
// inside is stored as given, quotation marks included.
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

std::string unescapeValue(const std::string &raw)
{
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out += raw[i];
            continue;
        }
        switch (raw[++i]) {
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
        default:
            out += raw[i];
        }
    }
    return out;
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
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (inMainGroup && line.rfind("Exec=", 0) == 0)
            return unescapeValue(line.substr(5));
    }
    return std::nullopt;
}

bool AutostartEntry::Write(const std::string &command, const std::string &displayName) const
{
    const std::string file = FileName();
    if (file.empty() || command.find_first_of("\r\n") != std::string::npos)
        return false;
    const std::string folder = file.substr(0, file.rfind('/'));
    for (std::size_t i = 1; i <= folder.size(); ++i)
        if (i == folder.size() || folder[i] == '/')
            if (::mkdir(folder.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST)
                return false;

    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=" << escapeValue(displayName) << "\n"
          << "Exec=" << escapeValue(command) << "\n"
          << "Icon=orvane-server\n"
          << "Terminal=false\n"
          << "X-GNOME-Autostart-enabled=true\n";
    const std::string text = entry.str();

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
