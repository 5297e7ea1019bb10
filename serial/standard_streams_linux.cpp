#include "serial/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin {

StandardStreams ensureStandardStreams()
{
    StandardStreams streams;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        streams.closed[fd] = true;
        // The lowest free number: this one, since those below are open.
        int opened = ::open("/dev/null", O_RDWR);
        if (opened < 0) {
            // No /dev/null (a bare container): hold the number with the
            // read end of a pipe, on which every write fails.
            int ends[2];
            if (::pipe(ends) == 0) {
                opened = ends[0];
                ::close(ends[1]);
            }
        }
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    return streams;
}

}  // namespace tavrin
