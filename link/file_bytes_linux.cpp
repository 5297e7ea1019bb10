#include "link/file_bytes.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavrin {
namespace {

QString nodeKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a special file");
}

QString systemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

}  // namespace

FileRead readProfileBytes(const QString& path, qint64 maxBytes)
{
    FileRead r;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
    // below by what fstat says of this very descriptor.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        r.problem = FileProblem::CannotOpen;
        r.reason = systemReason(errno);
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        r.problem = FileProblem::ReadFailed;
        r.reason = systemReason(errno);
        ::close(fd);
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.problem = FileProblem::NotAFile;
        r.reason = nodeKind(st.st_mode);
        ::close(fd);
        return r;
    }
    r.size = qint64(st.st_size);
    if (r.size > maxBytes) {
        r.problem = FileProblem::TooLarge;
        ::close(fd);
        return r;
    }
    // A regular file reads the same blocking or not; read one byte more than
    // allowed to see a file that grew since fstat.
    r.bytes.resize(qsizetype(r.size) + 1);
    qint64 got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, r.bytes.data() + got, std::size_t(r.bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.problem = FileProblem::ReadFailed;
            r.reason = systemReason(errno);
            ::close(fd);
            return r;
        }
        if (n == 0)
            break;
        got += n;
        if (got > maxBytes) {
            r.problem = FileProblem::TooLarge;
            r.size = got;
            ::close(fd);
            return r;
        }
        if (got == r.bytes.size())
            r.bytes.resize(std::min<qsizetype>(r.bytes.size() * 2, qsizetype(maxBytes) + 1));
    }
    ::close(fd);
    r.bytes.resize(qsizetype(got));
    r.size = got;
    return r;
}

}  // namespace tavrin
