#include "serial/uucp_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

// --- The locks this process holds ------------------------------------------
//
// A lock that names our own PID is ours only if this process made it; one
// left by an earlier process that had our PID (PID reuse, or PID 1 in a
// container run after another) is stale. So remember which files we made.

// Which file: its inode, and when its content was written. An inode number
// is soon reused on some file systems (a lock removed, another made), and
// moving a file (rename) changes its ctime, but not its mtime.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    long long modifiedNs = 0;
    bool operator==(const FileId&) const = default;
};

FileId idOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

std::mutex g_ownMutex;
std::vector<FileId> g_ownLocks;

bool isOwnLock(FileId id)
{
    const std::lock_guard guard(g_ownMutex);
    return std::find(g_ownLocks.begin(), g_ownLocks.end(), id) != g_ownLocks.end();
}

void rememberOwnLock(FileId id)
{
    const std::lock_guard guard(g_ownMutex);
    g_ownLocks.push_back(id);
}

void forgetOwnLock(FileId id)
{
    const std::lock_guard guard(g_ownMutex);
    if (const auto it = std::find(g_ownLocks.begin(), g_ownLocks.end(), id); it != g_ownLocks.end())
        g_ownLocks.erase(it);
}

// --- Reading what stands at the lock's name --------------------------------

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

std::optional<pid_t> parseLockPid(std::string_view bytes)
{
    if (const auto pid = parseHdbPid(bytes))
        return pid;
    // The old binary form: the PID as a 4-byte int of the machine that wrote it.
    if (bytes.size() == sizeof(std::int32_t)) {
        std::int32_t pid = 0;
        std::memcpy(&pid, bytes.data(), sizeof pid);
        if (pid > 0)
            return pid_t(pid);
    }
    return std::nullopt;
}

const char* kindOfFile(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    return "not a regular file";
}

// A descriptor closed when it goes. An open descriptor also keeps its
// file's inode from being freed, so its number cannot be given to another
// file while we compare against it.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

enum class Found {
    Absent,      // nothing there
    Lock,        // a regular file: pid says what it holds
    NotALock,    // a FIFO, folder, link, ...: never ours to read or remove
    Unreadable,  // a lock file we may not read: counts as held
    Failed,      // the folder could not be looked into (error)
};

struct Existing {
    Found found = Found::Absent;
    std::optional<pid_t> pid;  // Lock: the PID it names; nullopt: empty or garbage
    FileId id;
    const char* what = "";  // NotALock
    int error = 0;          // Failed
    Descriptor file;        // Lock: kept open while it is judged (see Descriptor)
};

// Looks at `name` in the lock folder. Opened without following a link and
// without blocking (a FIFO would wait for a writer for ever), then checked
// by descriptor: only a regular file is a lock.
Existing readAt(int dir, const std::string& name)
{
    Existing e;
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            return e;
        // Say what stands there (a symbolic link fails with ELOOP, a socket
        // with ENXIO); this look is only for words, nothing is opened by it.
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            e.id = idOf(st);
            if (!S_ISREG(st.st_mode)) {
                e.found = Found::NotALock;
                e.what = kindOfFile(st.st_mode);
                return e;
            }
            if (err == EACCES || err == EPERM) {
                e.found = Found::Unreadable;
                e.error = err;
                return e;
            }
        }
        e.found = Found::Failed;
        e.error = err;
        return e;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        e.found = Found::Failed;
        e.error = errno;
        ::close(fd);
        return e;
    }
    e.id = idOf(st);
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        e.found = Found::NotALock;
        e.what = kindOfFile(st.st_mode);
        return e;
    }
    char buffer[64];
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n > 0 && (got += std::size_t(n)) < sizeof buffer)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // A lock we cannot read may still be live: it counts as held.
            e.found = Found::Unreadable;
            e.error = errno;
            ::close(fd);
            return e;
        }
        break;
    }
    e.found = Found::Lock;
    e.pid = parseLockPid(std::string_view(buffer, got));
    e.file = Descriptor(fd);
    return e;
}

Existing readExisting(int dir, const std::string& name)
{
    Existing e = readAt(dir, name);
    // A program that creates its lock with O_CREAT|O_EXCL and then writes the
    // PID leaves an empty file for a moment: look again before calling it stale.
    if (e.found == Found::Lock && !e.pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        e = readAt(dir, name);
    }
    return e;
}

enum class Verdict { Live, Ours, Stale };

Verdict judge(const Existing& e)
{
    if (!e.pid)
        return Verdict::Stale;  // empty, or not a PID
    if (*e.pid == ::getpid())
        return isOwnLock(e.id) ? Verdict::Ours : Verdict::Stale;
    return processAlive(*e.pid) ? Verdict::Live : Verdict::Stale;
}

// --- Private files in the lock folder --------------------------------------

struct PrivateFile {
    std::string name;
    Descriptor file;
};

// Creates a new empty file of our own in the lock folder, under a name no
// lock program reads ("LTMP.<pid>.<n>"); errno says why not.
PrivateFile createPrivate(int dir)
{
    static std::atomic<unsigned> counter{0};
    const auto salt = unsigned(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        PrivateFile f;
        f.name = "LTMP." + std::to_string(::getpid()) + "." + std::to_string(salt + counter++);
        f.file = Descriptor(::openat(dir, f.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (f.file.get() >= 0)
            return f;
        if (errno != EEXIST)
            return {};
    }
    errno = EEXIST;
    return {};
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Writes our PID in the HDB form into `fd`, readable by all (others read it
// to learn who holds the port). False with errno set.
bool writeOurPid(int fd)
{
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", int(::getpid()));
    return ::fchmod(fd, 0644) == 0 && writeAll(fd, text, std::size_t(length));
}

// A complete lock under a private name, ready to be linked into place; its
// name is empty on failure, with errno set. Its descriptor stays open.
PrivateFile writeTemporaryLock(int dir, FileId& id)
{
    PrivateFile f = createPrivate(dir);
    if (f.file.get() < 0)
        return {};
    struct stat st {};
    if (!writeOurPid(f.file.get()) || ::fstat(f.file.get(), &st) != 0) {
        const int err = errno;
        ::unlinkat(dir, f.name.c_str(), 0);
        errno = err;
        return {};
    }
    id = idOf(st);
    return f;
}

// The classic way, for file systems without hard links: create the lock
// itself exclusively and write the PID into it. Its descriptor stays open.
Descriptor createLockInPlace(int dir, const std::string& name, FileId& id)
{
    Descriptor file(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0)
        return {};
    struct stat st {};
    if (!writeOurPid(file.get()) || ::fstat(file.get(), &st) != 0) {
        const int err = errno;
        ::unlinkat(dir, name.c_str(), 0);  // ours: we just created it exclusively
        errno = err;
        return {};
    }
    id = idOf(st);
    return file;
}

// Removes `name` only if it is still the file `expected` and what `wanted`
// accepts, safely against a program that replaces it meanwhile: the file
// is moved aside under a private name (atomically, so what is moved is what
// is then read), read again there, and removed only if it passes; otherwise
// it is put back with link(), which never replaces anything that appeared
// at its name since. Just before the move, the name is looked at once more,
// so a file that changed since it was judged is not even moved.
//
// What is left: another program (not a copy of this one, see below) that
// replaces the file in the instant between that look and the move has its
// fresh lock moved aside for a moment; if yet another program claims the
// empty name in that moment, the put-back fails and two programs believe
// they hold the port. The kernel offers no remove-if-unchanged, so no
// scheme open to other programs closes this.
enum class Removal { Removed, Changed, Kept };

template <typename Accept>
Removal removeIfStill(int dir, const std::string& name, const Existing& judged, Accept wanted, int& error)
{
    const FileId expected = judged.id;
    // Copies of this program that found the same stale lock take turns:
    // each takes an advisory lock on the file it judged (kept open) before
    // it looks again and moves it, so none moves a fresh lock that another
    // made in between. Never wait long for it: anyone may lock a file that
    // all may read.
    if (judged.file.get() >= 0) {
        for (int tries = 0; tries < 200; ++tries) {
            if (::flock(judged.file.get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    PrivateFile aside = createPrivate(dir);
    if (aside.file.get() < 0) {
        error = errno;
        return Removal::Kept;
    }
    aside.file.reset();
    const auto discardAside = [&] { ::unlinkat(dir, aside.name.c_str(), 0); };
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || idOf(st) != expected) {
        discardAside();
        return Removal::Changed;
    }
    if (::renameat(dir, name.c_str(), dir, aside.name.c_str()) != 0) {
        error = errno;
        discardAside();
        // Gone already, or a folder stands there now: look again.
        return error == ENOENT || error == EISDIR || error == ENOTDIR ? Removal::Changed : Removal::Kept;
    }
    const Existing moved = readAt(dir, aside.name);
    if (moved.id == expected && wanted(moved)) {
        discardAside();
        return Removal::Removed;
    }
    ::linkat(dir, aside.name.c_str(), dir, name.c_str(), 0);  // put it back
    discardAside();
    return Removal::Changed;
}

LockResult notLocked(LockResult& result, LockNotice::Kind kind, const std::string& path, int error,
                     const std::string& what = {})
{
    result.status = LockStatus::NotLocked;
    result.error = error;
    result.notice = LockNotice{kind, path, error, what};
    return std::move(result);
}

}  // namespace

UucpLock::UucpLock(int dir, int file, std::string name, std::string path, dev_t device, ino_t inode,
                   long long modifiedNs)
    : dir_(dir), file_(file), name_(std::move(name)), path_(std::move(path)), device_(device), inode_(inode),
      modifiedNs_(modifiedNs)
{
}

UucpLock::UucpLock(UucpLock&& other) noexcept
    : dir_(std::exchange(other.dir_, -1)), file_(std::exchange(other.file_, -1)), name_(std::move(other.name_)),
      path_(std::exchange(other.path_, {})), device_(other.device_), inode_(other.inode_),
      modifiedNs_(other.modifiedNs_)
{
}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept
{
    if (this != &other) {
        release();
        dir_ = std::exchange(other.dir_, -1);
        file_ = std::exchange(other.file_, -1);
        name_ = std::move(other.name_);
        path_ = std::exchange(other.path_, {});
        device_ = other.device_;
        inode_ = other.inode_;
        modifiedNs_ = other.modifiedNs_;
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
    const std::string name = lockFileName(devicePath);
    result.lockPath = lockDir + "/" + name;

    // The folder is opened once; everything below is relative to it.
    const int dir = ::open(lockDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        const int err = errno;
        const bool missing = err == ENOENT || err == ENOTDIR;
        return notLocked(result, missing ? LockNotice::Kind::FolderMissing : LockNotice::Kind::Failed,
                         missing ? lockDir : result.lockPath, err);
    }

    // Read and honour what is there before writing anything: a live lock
    // counts even where we may not write one. Our own lock is written whole
    // under a private name and then linked into place: link() never replaces
    // a file, so the lock appears complete or not at all, and a lock that
    // another program made in between makes it fail with EEXIST.
    PrivateFile temporary;
    FileId ourId;
    bool inPlace = false;  // no hard links here: create the lock itself
    const auto finish = [&](LockResult r) {
        if (!temporary.name.empty())
            ::unlinkat(dir, temporary.name.c_str(), 0);
        if (r.status != LockStatus::Acquired)
            ::close(dir);
        return r;
    };
    for (int attempt = 0; attempt < 20; ++attempt) {
        const Existing e = readExisting(dir, name);
        switch (e.found) {
        case Found::Failed:
            if (e.error == EACCES || e.error == EPERM)
                return finish(notLocked(result, LockNotice::Kind::FolderHidden, lockDir, e.error));
            return finish(notLocked(result, LockNotice::Kind::Failed, result.lockPath, e.error));
        case Found::NotALock:
            return finish(notLocked(result, LockNotice::Kind::NotALockFile, result.lockPath, EEXIST, e.what));
        case Found::Unreadable:
            result.status = LockStatus::HeldByOther;
            result.unreadable = true;
            return finish(std::move(result));
        case Found::Lock:
            switch (judge(e)) {
            case Verdict::Live:
            case Verdict::Ours:
                result.status = LockStatus::HeldByOther;
                result.holder = {*e.pid, processCommand(*e.pid)};
                return finish(std::move(result));
            case Verdict::Stale: {
                int err = 0;
                const auto stillStale = [](const Existing& moved) {
                    return moved.found == Found::Lock && judge(moved) == Verdict::Stale;
                };
                const Removal removal = removeIfStill(dir, name, e, stillStale, err);
                if (removal == Removal::Kept)
                    return finish(notLocked(result, LockNotice::Kind::StaleKept, result.lockPath, err));
                if (removal == Removal::Changed)
                    continue;  // someone else's now: look again
                break;
            }
            }
            break;
        case Found::Absent: break;
        }

        if (!inPlace && temporary.name.empty()) {
            temporary = writeTemporaryLock(dir, ourId);
            if (temporary.name.empty()) {
                const int err = errno;
                if (err == EACCES || err == EPERM || err == EROFS)
                    return finish(notLocked(result, LockNotice::Kind::FolderReadOnly, lockDir, err));
                return finish(notLocked(result, LockNotice::Kind::Failed, result.lockPath, err));
            }
        }
        Descriptor claimed;
        if (inPlace)
            claimed = createLockInPlace(dir, name, ourId);
        else if (::linkat(dir, temporary.name.c_str(), dir, name.c_str(), 0) == 0)
            claimed = std::move(temporary.file);
        if (claimed.get() >= 0) {
            rememberOwnLock(ourId);
            result.status = LockStatus::Acquired;
            result.lock =
                UucpLock(dir, claimed.release(), name, result.lockPath, ourId.device, ourId.inode, ourId.modifiedNs);
            return finish(std::move(result));
        }
        const int err = errno;
        if (err == EEXIST)
            continue;  // another lock appeared: read it
        if (!inPlace && (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK)) {
            // A file system without hard links: claim by O_EXCL instead.
            ::unlinkat(dir, temporary.name.c_str(), 0);
            temporary = {};
            inPlace = true;
            continue;
        }
        return finish(notLocked(result, LockNotice::Kind::Failed, result.lockPath, err));
    }
    // Every attempt lost a race with other programs taking and dropping it.
    return finish(notLocked(result, LockNotice::Kind::Failed, result.lockPath, EEXIST));
}

std::optional<ProcessInfo> UucpLock::holder(const std::string& devicePath, const std::string& lockDir)
{
    const int dir = ::open(lockDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return std::nullopt;
    const Existing e = readAt(dir, lockFileName(devicePath));
    ::close(dir);
    if (e.found != Found::Lock || judge(e) == Verdict::Stale)
        return std::nullopt;
    return ProcessInfo{*e.pid, processCommand(*e.pid)};
}

void UucpLock::release()
{
    if (dir_ < 0)
        return;
    const FileId ours{device_, inode_, modifiedNs_};
    forgetOwnLock(ours);
    const auto stillOurs = [&](const Existing& e) {
        return e.found == Found::Lock && e.id == ours && e.pid == ::getpid();
    };
    // Look first, so a lock that someone else took over is not even moved.
    if (const Existing now = readAt(dir_, name_); stillOurs(now)) {
        int ignored = 0;
        const Removal removal = removeIfStill(dir_, name_, now, stillOurs, ignored);
        const bool noRoom = ignored == ENOSPC || ignored == EDQUOT || ignored == EMFILE || ignored == ENFILE;
        if (removal == Removal::Kept && noRoom) {
            // No room for a private file, though a name can still be
            // removed: remove it by name, having just checked it.
            ::unlinkat(dir_, name_.c_str(), 0);
        }
    }
    ::close(dir_);
    dir_ = -1;
    if (file_ >= 0)
        ::close(file_);
    file_ = -1;
    name_.clear();
    path_.clear();
}

}  // namespace tavrin
