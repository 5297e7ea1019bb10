#include "tools/common/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavrin {

bool writeStandardOutput(const QByteArray& bytes, const StandardStreams& streams, QString* reason)
{
    if (streams.closed[1]) {
        if (reason)
            *reason = QStringLiteral("standard output was closed when the program started");
        return false;
    }
    errno = 0;
    const bool written =
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) == std::size_t(bytes.size());
    if (std::fflush(stdout) == 0 && written && !std::ferror(stdout))
        return true;
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
    std::clearerr(stdout);
    return false;
}

}  // namespace tavrin
