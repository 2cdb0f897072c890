#pragma once

// The libjpeg error manager shared by the JPEG decoder and encoder. libjpeg
// leaves on an error by longjmp, so the function that calls setjmp may hold
// only plain values and pointers.

#include <csetjmp>
#include <cstdio>

// Apart from the standard headers: jpeglib.h needs FILE and size_t declared
// before it.
#include <jpeglib.h>

namespace vellumbra::media::jpeg {

// Trivially destructible, so that it may live across setjmp.
struct ErrorManager {
    jpeg_error_mgr Base;  // first: libjpeg hands back a pointer to it
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

inline ErrorManager* ErrorsOf(j_common_ptr info) {
    return reinterpret_cast<ErrorManager*>(info->err);
}

// Keeps `message` and leaves to the setjmp of the current call.
[[noreturn]] inline void Fail(j_common_ptr info, const char* message) {
    std::snprintf(ErrorsOf(info)->Message, sizeof ErrorsOf(info)->Message, "%s", message);
    std::longjmp(ErrorsOf(info)->Jump, 1);
}

// libjpeg's error exit: keeps its message and leaves.
[[noreturn]] inline void OnErrorExit(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, message);
    Fail(info, message);
}

// libjpeg's default prints to stderr.
inline void OnOutputMessage(j_common_ptr) {}

}  // namespace vellumbra::media::jpeg
