// On Windows the port is a HANDLE, never one of the C library's small
// descriptor numbers, so a closed standard stream cannot lend its number to
// the port. What is left to do is to say which streams the program has
// none of (started from a window, or with them closed) and to give the C
// library's streams the null device there, so nothing written to them is
// taken for delivered.
#include "serial/standard_streams.h"

#include <windows.h>

#include <cstdio>

namespace tavrin {

StandardStreams ensureStandardStreams()
{
    StandardStreams streams;
    const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    FILE* const files[3] = {stdin, stdout, stderr};
    for (int i = 0; i < 3; ++i) {
        const HANDLE h = ::GetStdHandle(which[i]);
        if (h != nullptr && h != INVALID_HANDLE_VALUE)
            continue;
        streams.closed[i] = true;
        std::FILE* reopened = std::freopen("NUL", i == 0 ? "r" : "w", files[i]);
        (void)reopened;
    }
    return streams;
}

}  // namespace tavrin
