/*
 * Puts data into a uniquely named file next to the target and renames that over the target, so the
 * target's path shows the old content or the whole new one. Open comes first, then Reserve if
 * wanted, then Write or WriteAt, and Commit last, all through the one descriptor. Each step hands
 * its error back as text, and the destructor clears up after an early exit.
 */
#include "platform/jpeg/ownerfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

std::string SystemError(const std::string &what, const std::string &path, int error)
{
    return what + " " + path + ": " + std::strerror(error);
}

// Every byte, at the running offset when there is one, else at the file's position.
std::string WriteAll(int fd, const std::string &path, const void *data, std::size_t size,
                     std::optional<std::int64_t> offset)
{
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = offset ? ::pwrite(fd, bytes, size, static_cast<off_t>(*offset))
                                       : ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return SystemError("cannot write", path, errno);
        // A zero result sets no errno, so a full disk is given as the reason; trying again might
        // loop forever.
        if (written == 0)
            return SystemError("cannot write", path, ENOSPC);
        // A short write carries on from where it stopped: with 4 of 10 bytes written at offset
        // 100, the next call writes 6 bytes at 104.
        bytes += written;
        size -= static_cast<std::size_t>(written);
        if (offset)
            *offset += written;
    }
    return std::string();
}

} // namespace

OwnerOnlyFile::~OwnerOnlyFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!temp_.empty())
        ::unlink(temp_.c_str());
}

std::string OwnerOnlyFile::Open(const std::string &path)
{
    path_ = path;
    std::string name = path + ".XXXXXX";
    // mkostemp creates the file 0600 whatever the umask allows.
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0)
        return SystemError("cannot create", name, errno);
    // Set only once the file exists, so the destructor never unlinks a name that was not created
    // here.
    temp_ = name;
    return std::string();
}

void OwnerOnlyFile::Reserve(std::int64_t size)
{
    (void)::fallocate(fd_, 0, 0, static_cast<off_t>(size));
}

std::string OwnerOnlyFile::Write(const void *data, std::size_t size)
{
    return WriteAll(fd_, path_, data, size, std::nullopt);
}

std::string OwnerOnlyFile::WriteAt(const void *data, std::size_t size, std::int64_t offset)
{
    return WriteAll(fd_, path_, data, size, offset);
}

std::string OwnerOnlyFile::Commit()
{
    // fd_ is -1 before the result is known, so the destructor cannot close the same number a
    // second time.
    if (::close(std::exchange(fd_, -1)) != 0)
        return SystemError("cannot write", path_, errno);
    if (::rename(temp_.c_str(), path_.c_str()) != 0)
        return SystemError("cannot rename to", path_, errno);
    // The rename used up the temporary name, so the destructor must have nothing left to unlink.
    temp_.clear();
    return std::string();
}

void WriteOwnerOnlyFile(const std::string &path, const void *data, std::size_t size)
{
    OwnerOnlyFile file;
    std::string error = file.Open(path);
    if (error.empty())
        error = file.Write(data, size);
    if (error.empty())
        error = file.Commit();
    if (!error.empty())
        throw std::runtime_error(error);
}

} // namespace platform
