// How libjpeg's errors reach the writer and the reader: libjpeg reports an
// error by calling error_exit, which must not return. It keeps the message
// and jumps back to the setjmp of the function that called libjpeg.
#pragma once

// jpeglib.h wants size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>

namespace tavrin {

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

// error_exit: the message into JpegErrors::message, then back.
inline void jumpBackOnJpegError(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->back, 1);
}

}  // namespace tavrin
