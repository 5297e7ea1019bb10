#include "link/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "serial/system_error.h"

namespace tavrin {
namespace {

std::string nodeKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe (FIFO)";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

std::string systemReason(int err)
{
    return systemErrorText(err);
}

}  // namespace

FileRead readProfileBytes(const std::string& path, std::int64_t maxBytes)
{
    FileRead r;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
    // below by what fstat says of this very descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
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
    r.size = std::int64_t(st.st_size);
    if (r.size > maxBytes) {
        r.problem = FileProblem::TooLarge;
        ::close(fd);
        return r;
    }
    // A regular file reads the same blocking or not; read one byte more than
    // allowed to see a file that grew since fstat.
    r.bytes.resize(std::size_t(r.size) + 1);
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, r.bytes.data() + got, r.bytes.size() - got);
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
        got += std::size_t(n);
        if (std::int64_t(got) > maxBytes) {
            r.problem = FileProblem::TooLarge;
            r.size = std::int64_t(got);
            ::close(fd);
            return r;
        }
        if (got == r.bytes.size())
            r.bytes.resize(std::min<std::size_t>(r.bytes.size() * 2, std::size_t(maxBytes) + 1));
    }
    ::close(fd);
    r.bytes.resize(got);
    r.size = std::int64_t(got);
    return r;
}

}  // namespace tavrin
