// File system tests and moves with the meaning the programs expect of them:
// an entry test that lets folders and wildcards count, and a move that works
// across file systems.
#pragma once

#include <string>
#include <utility>

namespace platform {

// The outcome of a file operation: success, or what went wrong, with the
// system's own reason on its own for messages that compose their text.
class [[nodiscard]] FileStatus
{
public:
    static FileStatus Ok() { return FileStatus(std::string(), std::string()); }
    static FileStatus Failed(std::string why, std::string reason)
    {
        return FileStatus(std::move(why), std::move(reason));
    }

    explicit operator bool() const { return error_.empty(); }
    const std::string &Error() const { return error_; }
    const std::string &Reason() const { return reason_; }

private:
    FileStatus(std::string error, std::string reason)
        : error_(std::move(error)), reason_(std::move(reason))
    {
    }
    std::string error_;
    std::string reason_;
};

// True when a name holds the wildcard characters * or ?.
bool HasWildcards(const std::string &name);

// Whether name fits pattern, where * stands for any run of characters and ?
// for any one; every other character stands for itself.
bool WildcardMatch(const std::string &pattern, const std::string &name);

// An entry of that name exists: a file, a folder or a link alike. A name whose
// last part holds * or ? counts as existing when any entry of its folder fits
// that part.
bool EntryExists(const std::string &name);

// The path names a folder (links followed).
bool DirectoryExists(const std::string &path);

// Moves a file to a name that must be free; an existing entry of that name is
// never replaced. Across file systems the file is copied and the original
// deleted, and the copy appears under its name only once complete.
FileStatus MoveFile(const std::string &from, const std::string &to);

// The copy-and-delete that MoveFile falls back to across file systems.
FileStatus MoveByCopy(const std::string &from, const std::string &to);

// Gives a file the mode a newly created one gets under the process's umask,
// so that a working file (readable by its owner alone) moved into a user's
// folder reads like every other picture saved there.
FileStatus SetUsualMode(const std::string &path);

} // namespace platform
