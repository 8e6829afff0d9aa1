// libjpeg's error manager replaced so that a failure becomes a JpegError
// instead of ending the process. Shared by the encoder and the decoder.
#pragma once

#include "platform/jpeg/jpegerror.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace platform::detail {

// libjpeg reports an error by calling error_exit, which must not return. We
// leave through longjmp back to Guarded() and throw from there: a C++
// exception must not unwind libjpeg's C frames.
struct ErrorTrap
{
    jpeg_error_mgr mgr; // first member: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    int code = 0;
    char text[JMSG_LENGTH_MAX] = {};
};

void InstallTrap(ErrorTrap &trap, jpeg_error_mgr *&slot);

// Raises libjpeg's error with the given code from inside one of its callbacks.
[[noreturn]] void Fail(j_common_ptr info, int code);

// Runs libjpeg calls; false when libjpeg gave up. Only C frames and lambdas
// without objects to destroy lie between this setjmp and the longjmp.
template<typename Step> bool Guarded(ErrorTrap &trap, Step &&step)
{
    if (setjmp(trap.jump) != 0)
        return false;
    step();
    return true;
}

[[noreturn]] void Throw(const ErrorTrap &trap);

} // namespace platform::detail
