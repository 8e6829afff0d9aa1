#include "platform/jpeg/jpegtrap_p.h"

#include <jerror.h>
#include <string>
#include <utility>

namespace platform {

JpegError::JpegError(int code, std::string detail)
    : std::runtime_error("JPEG error #" + std::to_string(code)), code_(code),
      detail_(std::move(detail))
{
}

namespace detail {

namespace {

[[noreturn]] void Bail(j_common_ptr info)
{
    auto *const trap = reinterpret_cast<ErrorTrap *>(info->err);
    trap->code = info->err->msg_code;
    info->err->format_message(info, trap->text);
    std::longjmp(trap->jump, 1);
}

// Warnings that mean the decoder ran out of data or met damaged entropy data
// and is filling in pixels of its own. We treat them as errors: a picture
// that is partly invented must not be shown, turned and saved back as if it
// were whole (a truncated transfer would otherwise silently become a grey
// strip in the stored file).
bool IsDamage(int code)
{
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
        return true;
    default:
        return false;
    }
}

void OnMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return; // trace messages
    if (IsDamage(info->err->msg_code))
        Bail(info);
    ++info->err->num_warnings; // other warnings (extra bytes, odd markers) are harmless
}

// The default would print to stderr.
void Quiet(j_common_ptr) {}

} // namespace

void InstallTrap(ErrorTrap &trap, jpeg_error_mgr *&slot)
{
    slot = jpeg_std_error(&trap.mgr);
    trap.mgr.error_exit = Bail;
    trap.mgr.emit_message = OnMessage;
    trap.mgr.output_message = Quiet;
}

void Fail(j_common_ptr info, int code)
{
    info->err->msg_code = code;
    Bail(info);
}

void Throw(const ErrorTrap &trap)
{
    throw JpegError(trap.code, trap.text);
}

} // namespace detail

} // namespace platform
