// The one exception our JPEG layer throws for libjpeg's own failures.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Every failure reported by libjpeg. what() is "JPEG error #<code>"; the
// library's own wording is kept apart for logs.
class JpegError : public std::runtime_error
{
public:
    JpegError(int code, std::string detail);
    int Code() const { return code_; }
    const std::string &Detail() const { return detail_; }

private:
    int code_;
    std::string detail_;
};

} // namespace platform
