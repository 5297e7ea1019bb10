// Linux: a descriptor, written without blocking for long, so that the
// writing thread can give up on a reader that stopped reading.
#include "stream/stream_output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/text_format.h"
#include "stream/texts.h"

namespace tavrin {
namespace {

std::string systemWords(int err)
{
    char buffer[256];
    // GNU strerror_r returns the text, which may not be in `buffer`.
    return ::strerror_r(err, buffer, sizeof buffer);
}

bool failWith(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

// What a node that cannot take the stream is, in words; empty for one that can.
std::string unfitKind(mode_t mode)
{
    if (S_ISREG(mode) || S_ISFIFO(mode))
        return {};
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "a special file";
}

// A regular file opened by its name: emptied at the first write, and, when
// this run made it, removed again at the end if it took nothing.
struct NamedFile {
    std::string path;
    bool made = false;  // claimed by this run (O_EXCL)
    dev_t device = 0;
    ino_t inode = 0;
};

class DescriptorOutput final : public StreamOutput {
public:
    DescriptorOutput(int fd, bool own, bool regular, std::string shown, std::optional<NamedFile> file = {})
        : fd_(fd), own_(own), regular_(regular), shown_(std::move(shown)), file_(std::move(file))
    {
        const int flags = ::fcntl(fd_, F_GETFL);
        nonBlocking_ = flags >= 0 && (flags & O_NONBLOCK) != 0;
    }
    ~DescriptorOutput() override
    {
        if (fd_ < 0)
            return;
        removeIfUnused();
        closeOwn();
    }

    bool write(std::span<const std::uint8_t> bytes, const std::atomic<bool>& giveUp, std::string* reason) override
    {
        // The file is emptied only now, just before the stream's first
        // bytes: a run that writes none leaves what was there. (Touched
        // once tried: a failed ftruncate may still have changed it.)
        const bool first = !touched_;
        touched_ = true;
        if (file_ && first && ::ftruncate(fd_, 0) != 0)
            return failWith(reason, systemWords(errno));
        std::size_t done = 0;
        while (done < bytes.size()) {
            if (giveUp.load())
                return failWith(reason, text::kStreamGaveUp);
            std::size_t piece = std::min<std::size_t>(bytes.size() - done, std::size_t(1) << 24);
            // A pipe or socket that blocks (standard output is left as it
            // was given): wait until it takes something, then write no more
            // than it takes at once, so no write waits for long.
            if (!regular_ && !nonBlocking_) {
                if (!waitWritable(giveUp, reason))
                    return false;
                piece = std::min<std::size_t>(piece, PIPE_BUF);
            }
            const ssize_t n = ::write(fd_, bytes.data() + done, piece);
            if (n > 0) {
                done += std::size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!waitWritable(giveUp, reason))
                    return false;
                continue;
            }
            const int err = n == 0 ? EIO : errno;
            if (err == EPIPE) {
                takePendingBrokenPipe();
                return failWith(reason, fillText(text::kStreamReaderGone, systemWords(err)));
            }
            return failWith(reason, systemWords(err));
        }
        return true;
    }

    bool close(std::string* reason) override
    {
        if (fd_ < 0)
            return true;
        if (removeIfUnused()) {
            closeOwn();
            return true;
        }
        // The bytes on the disk, or the disk's error now (a full or lost
        // network folder says so only here). A file never written to has
        // nothing to make last.
        if (regular_ && touched_ && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
            const int err = errno;
            closeOwn();
            return failWith(reason, systemWords(err));
        }
        if (!closeOwn())
            return failWith(reason, systemWords(errno));
        return true;
    }

    LeftBehind leftBehind(std::string* reason) const override
    {
        if (left_ == LeftBehind::EmptyFile && reason)
            *reason = removeFailure_;
        return left_;
    }

    const std::string& shownName() const override { return shown_; }

private:
    // A file this run made that is still empty, and still the one at its
    // name, is removed: true then (or when removing it failed, which
    // leftBehind() says). The descriptor is still open, so the inode cannot
    // have been reused by another file meanwhile; only a file put in its
    // place between the lstat() and the unlink() could be taken for it, a
    // moment no call closes.
    bool removeIfUnused()
    {
        if (!file_)
            return false;
        if (!file_->made) {
            if (!touched_)
                left_ = LeftBehind::FileAsItWas;
            return false;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd_, &held) != 0 || held.st_size != 0 || held.st_dev != file_->device ||
            held.st_ino != file_->inode)
            return false;
        if (::lstat(file_->path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_dev != file_->device ||
            named.st_ino != file_->inode)
            return false;  // renamed, replaced or removed since: no longer this run's to remove
        if (::unlink(file_->path.c_str()) != 0) {
            left_ = LeftBehind::EmptyFile;
            removeFailure_ = systemWords(errno);
        } else {
            left_ = LeftBehind::NoFile;
        }
        return true;
    }

    // Waits up to 100 ms at a time until the descriptor takes bytes (or has
    // failed: the write that follows says how).
    bool waitWritable(const std::atomic<bool>& giveUp, std::string* reason)
    {
        for (;;) {
            if (giveUp.load())
                return failWith(reason, text::kStreamGaveUp);
            pollfd p{fd_, POLLOUT, 0};
            const int r = ::poll(&p, 1, 100);
            if (r > 0)
                return true;
            if (r < 0 && errno != EINTR)
                return true;  // the write says what is wrong
        }
    }

    // The SIGPIPE the failed write raised is pending on this thread, which
    // blocks it: taken, so nothing is left to arrive later.
    static void takePendingBrokenPipe()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t blocked;
        if (::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 || !sigismember(&blocked, SIGPIPE))
            return;
        const timespec none{0, 0};
        while (::sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {}
    }

    bool closeOwn()
    {
        const int fd = fd_;
        fd_ = -1;
        if (!own_)
            return true;
        // Linux closes the descriptor even when close() says EINTR.
        return ::close(fd) == 0 || errno == EINTR;
    }

    int fd_;
    bool own_;
    bool regular_;
    bool nonBlocking_ = false;
    bool touched_ = false;  // a write was tried (on the writing thread; read once it has ended)
    std::string shown_;
    std::optional<NamedFile> file_;
    LeftBehind left_ = LeftBehind::Stream;
    std::string removeFailure_;
};

std::unique_ptr<StreamOutput> openStandardOutput(std::string* error)
{
    const std::string shown = text::kStreamStandardOutput;
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0) {
        failWith(error, fillText(text::kStreamCannotOpen, shown, systemWords(errno)));
        return nullptr;
    }
    if (::isatty(STDOUT_FILENO)) {
        failWith(error, text::kStreamTerminal);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        failWith(error, fillText(text::kStreamNotAFile, shown, "a folder"));
        return nullptr;
    }
    return std::make_unique<DescriptorOutput>(STDOUT_FILENO, false, S_ISREG(st.st_mode), shown);
}

}  // namespace

std::unique_ptr<StreamOutput> StreamOutput::open(const std::string& path, std::string* error, bool waitForReader)
{
    if (path.empty()) {
        failWith(error, text::kStreamNoName);
        return nullptr;
    }
    if (path == "-")
        return openStandardOutput(error);

    // A folder, device or socket is refused before anything opens it:
    // opening a device can change it (a serial port's lines, a tape).
    struct stat seen {};
    // What the name leads to: a link's target (/dev/stdout, when standard
    // output is a pipe, is a link to the pipe).
    mode_t leadsTo = 0;
    if (::lstat(path.c_str(), &seen) == 0) {
        leadsTo = seen.st_mode;
        if (S_ISLNK(seen.st_mode)) {
            struct stat target {};
            if (::stat(path.c_str(), &target) != 0) {
                failWith(error, fillText(text::kStreamLinkNowhere, path, systemWords(errno)));
                return nullptr;
            }
            leadsTo = target.st_mode;
            if (!S_ISREG(target.st_mode) && !S_ISFIFO(target.st_mode)) {
                failWith(error, fillText(text::kStreamLinkToOther, path, unfitKind(target.st_mode)));
                return nullptr;
            }
        } else if (const std::string kind = unfitKind(seen.st_mode); !kind.empty()) {
            failWith(error, fillText(text::kStreamNotAFile, path, kind));
            return nullptr;
        }
    }

    constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NONBLOCK;
    // A new file is claimed (O_EXCL: this run made it, and may remove it
    // again); one that is there is opened as it is, nothing emptied yet.
    // O_NOFOLLOW: a link is never followed by an open that may create. A
    // name removed between the two opens is claimed again.
    bool made = false;
    int fd = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            made = true;
            break;
        }
        if (errno != EEXIST)
            break;
        fd = ::open(path.c_str(), kFlags | O_NOFOLLOW);
        if (fd >= 0 || errno != ENOENT)
            break;
    }
    // A link, to a regular file or a pipe when it was looked at: opened through, and
    // never created through; fstat says below what was opened.
    if (fd < 0 && errno == ELOOP && S_ISLNK(seen.st_mode))
        fd = ::open(path.c_str(), kFlags);
    // A named pipe that no program reads yet: wait until one opens it (a
    // signal ends the wait: the handlers restart nothing).
    if (fd < 0 && errno == ENXIO && S_ISFIFO(leadsTo) && !waitForReader) {
        failWith(error, fillText(text::kStreamCannotOpen, path, text::kStreamNoReader));
        return nullptr;
    }
    if (fd < 0 && errno == ENXIO && S_ISFIFO(leadsTo)) {
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (S_ISLNK(seen.st_mode) ? 0 : O_NOFOLLOW));
        if (fd < 0 && errno == EINTR) {
            failWith(error, fillText(text::kStreamCannotOpen, path, text::kStreamWaitInterrupted));
            return nullptr;
        }
        if (fd >= 0) {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0)
                ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        }
    }
    if (fd < 0) {
        failWith(error, fillText(text::kStreamCannotOpen, path, systemWords(errno)));
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        failWith(error, fillText(text::kStreamCannotOpen, path, systemWords(err)));
        return nullptr;
    }
    if (const std::string kind = unfitKind(st.st_mode); !kind.empty()) {
        ::close(fd);
        failWith(error, fillText(text::kStreamNotAFile, path, kind));
        return nullptr;
    }
    if (!S_ISREG(st.st_mode))
        return std::make_unique<DescriptorOutput>(fd, true, false, path);
    // A regular file: emptied at the first write, not now.
    return std::make_unique<DescriptorOutput>(fd, true, true, path, NamedFile{path, made, st.st_dev, st.st_ino});
}

void prepareWritingThread()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

}  // namespace tavrin
