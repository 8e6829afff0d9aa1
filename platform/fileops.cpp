#include "platform/fileops.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::string Reason(int error)
{
    return std::strerror(error);
}

// Folder and last part of a path; the folder of a bare name is ".".
std::pair<std::string, std::string> SplitPath(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};

// Owns one descriptor, which may be negative after a failed open; callers check Valid before using
// it.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Closes now, so that a failing close (a late write error) is seen.
    int Close()
    {
        const int result = ::close(fd_);
        // Cleared even when close fails: Linux has released the number by then, and a second close
        // in the destructor could hit a descriptor opened since by another thread.
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// Removes a file on every way out unless released.
class UnlinkOnExit
{
public:
    explicit UnlinkOnExit(std::string path) : path_(std::move(path)) {}
    ~UnlinkOnExit()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    UnlinkOnExit(const UnlinkOnExit &) = delete;
    UnlinkOnExit &operator=(const UnlinkOnExit &) = delete;
    void Release() { path_.clear(); }

private:
    std::string path_;
};

bool WriteAll(int fd, const char *data, std::size_t size)
{
    // write may take only part of the data, so the loop goes on from where it stopped; an
    // interrupted call is simply repeated.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// rename(2) replaces its target; the move must not.
int RenameNoReplace(const std::string &from, const std::string &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    // A file system without the flag: test first, then rename.
    if (EntryExists(to))
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

bool HasWildcards(const std::string &name)
{
    return name.find_first_of("*?") != std::string::npos;
}

bool WildcardMatch(const std::string &pattern, const std::string &name)
{
    // Greedy match with one backtrack point: the last * seen.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string::npos;
    std::size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // Lets the * stand for nothing at first and remembers where to come back to.
            star = p++;
            resume = n;
        } else if (star != std::string::npos) {
            // On a mismatch the last * takes one more character and the rest is tried again. With
            // *.jpg and a.b.jpg, the first dot matches but b is not j, so the * grows to a.b and
            // the remainder then fits.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up; stars left over can stand for nothing, while other leftover characters
    // mean no match.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool EntryExists(const std::string &name)
{
    if (name.empty())
        return false;
    const auto [folder, last] = SplitPath(name);
    if (!HasWildcards(last)) {
        struct stat st
        {
        };
        // lstat looks at the link itself, so a dangling symbolic link still counts as a taken
        // name.
        return ::lstat(name.c_str(), &st) == 0;
    }
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return false;
    while (const dirent *entry = ::readdir(dir.get())) {
        const std::string entryName = entry->d_name;
        // The folder's own two entries are skipped, or a pattern of * would find something in an
        // empty folder.
        if (entryName != "." && entryName != ".." && WildcardMatch(last, entryName))
            return true;
    }
    return false;
}

bool DirectoryExists(const std::string &path)
{
    struct stat st
    {
    };
    // stat follows links, so a link to a folder counts as one, unlike the test in EntryExists.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileStatus MoveFile(const std::string &from, const std::string &to)
{
    const int error = RenameNoReplace(from, to);
    if (error == 0)
        return FileStatus::Ok();
    if (error == EXDEV)
        return MoveByCopy(from, to);
    return FileStatus::Failed("cannot move " + from + " to " + to + ": " + Reason(error),
                              Reason(error));
}

FileStatus MoveByCopy(const std::string &from, const std::string &to)
{
    const auto fail = [&](const std::string &what, int error) {
        return FileStatus::Failed("cannot move " + from + " to " + to + ": " + what + ": " +
                                      Reason(error),
                                  Reason(error));
    };
    FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.Valid())
        return fail("cannot open the file", errno);
    struct stat st
    {
    };
    if (::fstat(source.Get(), &st) != 0)
        return fail("cannot read the file", errno);
    // A folder can be renamed within a file system but not copied by this routine, so moving one
    // to another file system ends here.
    if (!S_ISREG(st.st_mode))
        return fail("not a plain file", EINVAL);
    // Checked early to spare a long copy that could not be put in place; RenameNoReplace tests the
    // name again at the end.
    if (EntryExists(to))
        return fail("the name is taken", EEXIST);

    // The copy is made under a hidden name beside its target and renamed into
    // place once complete, so a full disk never leaves a cut file under it.
    const auto [folder, last] = SplitPath(to);
    std::string temp = folder + "/." + last + ".XXXXXX";
    // mkostemp overwrites the six X in place, so it needs a writable, null-terminated buffer; the
    // name it chose is read back into temp.
    std::vector<char> templ(temp.begin(), temp.end());
    templ.push_back('\0');
    FileDescriptor target(::mkostemp(templ.data(), O_CLOEXEC));
    if (!target.Valid())
        return fail("cannot create the copy", errno);
    temp = templ.data();
    UnlinkOnExit removeTemp(temp);

    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(source.Get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail("cannot read the file", errno);
        }
        if (got == 0)
            break;
        if (!WriteAll(target.Get(), buffer.data(), static_cast<std::size_t>(got)))
            return fail("cannot write the copy", errno);
    }
    // mkostemp creates the file for its owner alone, so the original's permission bits are set
    // here; the mask drops the file type bits. Owner and times are not carried over.
    if (::fchmod(target.Get(), st.st_mode & 07777) != 0)
        return fail("cannot set the copy's mode", errno);
    // The original is deleted further down, so the data must have reached the disk before that.
    if (::fsync(target.Get()) != 0)
        return fail("cannot write the copy", errno);
    if (target.Close() != 0)
        return fail("cannot write the copy", errno);
    if (const int error = RenameNoReplace(temp, to); error != 0)
        return fail("cannot put the copy in place", error);
    // The temporary name no longer exists after the rename, so the guard has nothing left to
    // remove.
    removeTemp.Release();

    // If this fails, both files remain: the finished copy stays under its new name and the caller
    // gets a failure.
    if (::unlink(from.c_str()) != 0)
        return fail("copied, but the original could not be deleted", errno);
    return FileStatus::Ok();
}

FileStatus SetUsualMode(const std::string &path)
{
    // The umask can only be read by setting it, which would race with other
    // threads creating files; the kernel reports it here instead.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) != 0)
            continue;
        // The value follows the six characters of "Umask:" and is octal; strtoul skips the blank
        // between. A umask of 0022 gives mode 0644, and 0077 gives 0600. Execute bits are never
        // set.
        const mode_t mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        if (::chmod(path.c_str(), 0666 & ~mask & 07777) != 0) {
            // The reason is taken at once, before building the message can change errno.
            const std::string why = Reason(errno);
            return FileStatus::Failed("cannot set the mode of " + path + ": " + why, why);
        }
        return FileStatus::Ok();
    }
    return FileStatus::Failed("cannot read the umask", Reason(ENOENT));
}

} // namespace platform
