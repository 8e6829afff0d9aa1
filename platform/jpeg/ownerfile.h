// Working files: written under a temporary name beside their target and
// renamed over it once complete, and readable by their owner alone from their
// creation on, since the temporary folder they live in may be shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Every step gives the empty text when it worked, else what went wrong with
// the system's reason. Not synced to disk: working files are passing stages,
// so only their wholeness matters.
class OwnerOnlyFile
{
public:
    OwnerOnlyFile() = default;
    ~OwnerOnlyFile(); // removes the temporary file unless committed
    OwnerOnlyFile(const OwnerOnlyFile &) = delete;
    OwnerOnlyFile &operator=(const OwnerOnlyFile &) = delete;

    std::string Open(const std::string &path);
    // Reserves the blocks of a file of this size at once; a file system that
    // cannot is simply written.
    void Reserve(std::int64_t size);
    std::string Write(const void *data, std::size_t size);
    // At an offset, leaving the position of Write as it was.
    std::string WriteAt(const void *data, std::size_t size, std::int64_t offset);
    std::string Commit();
    // The name the file has until Commit gives it its own.
    const std::string &TemporaryPath() const { return temp_; }

private:
    std::string path_;
    std::string temp_; // the temporary name while it exists
    int fd_ = -1;
};

// The whole file in one go; throws std::runtime_error.
void WriteOwnerOnlyFile(const std::string &path, const void *data, std::size_t size);

} // namespace platform
