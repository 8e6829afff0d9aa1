#include "platform/folders.h"

#include "shared/rutinok.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool isPrivateFolder(const std::string &path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

std::string PrivateRuntimeFolder()
{
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return runtime;
    const std::string folder = "/tmp/orvane-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // Someone else may have made the name first in the shared /tmp.
    return isPrivateFolder(folder) ? folder : std::string();
}

std::optional<std::string> TempFolder()
{
    for (const char *name : {"temp", "tmp"}) {
        std::string folder = rutinok::GetEnvVar(name);
        if (!folder.empty())
            return folder;
    }
    std::string folder = PrivateRuntimeFolder();
    if (folder.empty())
        return std::nullopt;
    return folder;
}

} // namespace platform
