// The desktop's autostart entry, standing in for a "start with the system" value.
#pragma once

#include <optional>
#include <string>

namespace platform {

// $XDG_CONFIG_HOME/autostart/<name>.desktop. A command is a program's full path
// in double quotation marks; the entry's Exec= holds it escaped by the desktop
// entry rules, and TryExec= names the program.
class AutostartEntry
{
public:
    explicit AutostartEntry(std::string name);

    std::string FileName() const;
    // The command of the entry, or no value when there is no readable entry. An
    // Exec= of another form than Write's reads as its stored text.
    std::optional<std::string> ReadCommand() const;
    // Writes a complete desktop entry that runs command; false when it cannot
    // or when command is no quoted path on one line.
    bool Write(const std::string &command, const std::string &displayName) const;
    // Deletes the entry; true when none is left.
    bool Remove() const;

private:
    std::string name_;
};

// The program's full path in double quotation marks, the form the entry stores.
std::string QuotedProgramPath();

} // namespace platform
