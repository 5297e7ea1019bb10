#include "tools/common/whole_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin {

bool writeWhole(int fd, const char* data, std::size_t size, std::size_t* done)
{
    while (*done < size) {
        const ssize_t n = ::write(fd, data + *done, size - *done);
        if (n > 0) {
            *done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A non-blocking stream that is full: wait until it takes more.
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace tavrin
