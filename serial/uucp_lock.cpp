#include "serial/uucp_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>

namespace tavrin {
namespace {

// What an existing lock file says, and which file that was: a stale lock is
// removed only while the name still points at that same file.
struct ExistingLock {
    bool present = false;
    std::optional<pid_t> pid;  // nullopt: not a PID (garbage or empty)
    dev_t device = 0;
    ino_t inode = 0;
};

std::optional<pid_t> parseHdbPid(std::string_view text)
{
    // "%10d\n": leading blanks, the digits, a newline. Be lenient about the
    // padding and the final newline; anything else is not a PID.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    pid_t pid = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec != std::errc() || ptr != text.data() + text.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

ExistingLock readOnce(const std::string& path)
{
    ExistingLock lock;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A symbolic link planted in the (world-writable) lock folder is not
        // a lock: report it present so it is removed like garbage.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            lock.present = true;
            lock.device = st.st_dev;
            lock.inode = st.st_ino;
        }
        return lock;
    }
    struct stat st {};
    ::fstat(fd, &st);
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    lock.present = true;
    lock.device = st.st_dev;
    lock.inode = st.st_ino;
    if (n > 0)
        lock.pid = parseHdbPid(std::string_view(buffer, std::size_t(n)));
    return lock;
}

ExistingLock readExisting(const std::string& path)
{
    ExistingLock lock = readOnce(path);
    // A program that creates its lock with O_CREAT|O_EXCL and then writes the
    // PID leaves an empty file for a moment: look again before calling it stale.
    if (lock.present && !lock.pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lock = readOnce(path);
    }
    return lock;
}

bool heldByLiveProcess(const ExistingLock& lock)
{
    return lock.present && lock.pid && processAlive(*lock.pid);
}

// Removes the lock file, unless the name now points at another file (a
// competitor broke the same stale lock and made its own in between).
void removeIfUnchanged(const std::string& path, const ExistingLock& stale)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && st.st_dev == stale.device && st.st_ino == stale.inode)
        ::unlink(path.c_str());
}

// Writes our PID into a fresh temporary file in `lockDir`; returns its path,
// or an empty string with errno set.
std::string writeTemporaryLock(const std::string& lockDir)
{
    std::string name = lockDir + "/LTMP.XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return {};
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", int(::getpid()));
    // Others must read the PID to learn who holds the port.
    const bool ok = ::fchmod(fd, 0644) == 0 && ::write(fd, text, std::size_t(length)) == length;
    const int err = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(name.c_str());
        errno = err;
        return {};
    }
    return name;
}

}  // namespace

UucpLock::UucpLock(UucpLock&& other) noexcept : path_(std::exchange(other.path_, {})) {}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept
{
    if (this != &other) {
        release();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

std::string UucpLock::lockFileName(const std::string& devicePath)
{
    std::string path = devicePath;
    if (char* resolved = ::realpath(devicePath.c_str(), nullptr)) {
        path = resolved;
        std::free(resolved);
    }
    std::string name;
    if (path.rfind("/dev/", 0) == 0) {
        name = path.substr(5);
        for (char& c : name)
            if (c == '/')
                c = '_';
    } else {
        name = path.substr(path.rfind('/') + 1);
    }
    return "LCK.." + name;
}

LockResult UucpLock::acquire(const std::string& devicePath, const std::string& lockDir)
{
    LockResult result;
    const std::string finalPath = lockDir + "/" + lockFileName(devicePath);

    // Write the whole lock under a private name, then link() it into place:
    // the lock appears complete or not at all, and link() fails with EEXIST
    // when another lock is there, even on a race.
    const std::string temporary = writeTemporaryLock(lockDir);
    if (temporary.empty()) {
        result.error = errno;  // no folder, or not ours to write: proceed unlocked
        return result;
    }

    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::link(temporary.c_str(), finalPath.c_str()) == 0) {
            ::unlink(temporary.c_str());
            result.status = LockStatus::Acquired;
            result.lock = UucpLock(finalPath);
            return result;
        }
        if (errno != EEXIST) {
            result.error = errno;
            break;
        }
        const ExistingLock existing = readExisting(finalPath);
        if (heldByLiveProcess(existing)) {
            result.status = LockStatus::HeldByOther;
            result.holder = {*existing.pid, processCommand(*existing.pid)};
            break;
        }
        if (existing.present)
            removeIfUnchanged(finalPath, existing);
        result.error = EEXIST;  // if every attempt loses a race, say so
    }
    ::unlink(temporary.c_str());
    return result;
}

std::optional<ProcessInfo> UucpLock::holder(const std::string& devicePath, const std::string& lockDir)
{
    const ExistingLock existing = readOnce(lockDir + "/" + lockFileName(devicePath));
    if (!heldByLiveProcess(existing))
        return std::nullopt;
    return ProcessInfo{*existing.pid, processCommand(*existing.pid)};
}

void UucpLock::release()
{
    if (path_.empty())
        return;
    const ExistingLock existing = readOnce(path_);
    if (existing.pid && *existing.pid == ::getpid())
        removeIfUnchanged(path_, existing);  // same-file check: ours, unchanged
    path_.clear();
}

}  // namespace tavrin
