/*
 * Writes a report to stdout and counts it as written only once the flush succeeds too.
 */
#include "tools/common/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavrin {

bool writeStandardOutput(std::string_view bytes, const StandardStreams& streams, std::string* reason)
{
    if (streams.closed[1]) {
        if (reason)
            *reason = "standard output was closed when the program started";
        return false;
    }
    // Cleared so that an older error is not given as the reason.
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    if (std::fflush(stdout) == 0 && written && !std::ferror(stdout))
        return true;
    if (reason)
        *reason = std::strerror(errno ? errno : EIO);
    // The stream's error flag is sticky and would fail the next call as well.
    std::clearerr(stdout);
    return false;
}

}  // namespace tavrin
