// Windows: the C library's streams block while a console or pipe is full,
// so a write simply waits; this thread is the one that may wait.
#include "tools/common/whole_write.h"

#include <io.h>

#include <algorithm>

namespace tavrin {

bool writeWhole(int fd, const char* data, std::size_t size, std::size_t* done)
{
    while (*done < size) {
        const unsigned want = unsigned(std::min<std::size_t>(size - *done, 1u << 30));
        const int n = ::_write(fd, data + *done, want);
        if (n <= 0)
            return false;
        *done += std::size_t(n);
    }
    return true;
}

}  // namespace tavrin
