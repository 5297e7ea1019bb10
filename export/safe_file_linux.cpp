#include "export/safe_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "base/strings.h"
#include "base/text_format.h"
#include "export/path_parts.h"
#include "export/texts.h"
#include "serial/process_info.h"
#include "serial/system_error.h"

namespace tavrin {
namespace {

std::string systemReason(int err)
{
    return systemErrorText(err);
}

bool failWith(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

// A descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept
    {
        reset(other.fd_);
        other.fd_ = -1;
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Follows symbolic links to the name that is really written. A link whose
// target does not exist yet leads to that new name.
std::string resolveLinks(const std::string& path)
{
    std::string current = path;
    std::vector<char> target(PATH_MAX);
    for (int hops = 0; hops < 40; ++hops) {
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size() - 1);
        if (n < 0)
            return current;  // not a link (or no such name): this is the name
        std::string next(target.data(), std::size_t(n));
        current = next.starts_with('/') ? std::move(next) : splitPath(current).folder + '/' + next;
    }
    return current;
}

// What a node that is not a regular file is, in words.
std::string kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a named pipe (FIFO)";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISLNK(mode))
        return "a symbolic link put there while it was being saved";
    return "a special file";
}

// Where a name is: its folder, opened, and its last part.
struct Place {
    Fd dir;
    std::string base;
};

std::optional<Place> placeOf(const std::string& path, int* err)
{
    PathParts parts = splitPath(path);
    Place p;
    p.base = std::move(parts.name);
    p.dir.reset(::open(parts.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!p.dir) {
        *err = errno;
        return std::nullopt;
    }
    return p;
}

// Writes every byte, at the descriptor's offset, or from the start of the
// file with `fromStart`. False with errno set.
bool writeAll(int fd, std::span<const std::uint8_t> bytes, bool fromStart = false)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::uint8_t* from = bytes.data() + done;
        const std::size_t left = bytes.size() - done;
        const ssize_t n = fromStart ? ::pwrite(fd, from, left, off_t(done)) : ::write(fd, from, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

// The mode a new file gets: 0666 less the process's umask. The umask is
// read from /proc/self/status ("Umask:"), which changes nothing: setting it
// to read it back (umask(0), then umask(mask)) leaves it 0 for good when
// two threads do that at once, and every file made after world-writable.
// Where /proc cannot tell, the two calls are made under one lock.
mode_t creationMode()
{
    const std::string status = readProcText("/proc/self/status");
    const std::size_t at = status.find("\nUmask:");
    if (at != std::string::npos) {
        unsigned mask = 0;
        if (std::sscanf(status.c_str() + at + 7, " %o", &mask) == 1)
            return 0666 & ~mode_t(mask & 0777);
    }
    static std::mutex lock;
    const std::lock_guard<std::mutex> held(lock);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A random number in base 36, as a hidden name's last part.
std::string randomSuffix()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uint32_t v = std::uint32_t(generator());
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
        v /= 36;
    } while (v);
    return digits;
}

std::string randomTempName(const std::string& base)
{
    return "." + base.substr(0, 200) + ".tavrin-" + randomSuffix();
}

// A file being written in a folder, not yet under its name: an unnamed
// O_TMPFILE where the file system has them, else a hidden named file.
class TempFile {
public:
    TempFile(int dir, const std::string& base) : dir_(dir)
    {
        // An unnamed file takes its name through /proc/self/fd: without /proc
        // (a chroot, a small sandbox) it could never be named.
        if (::access("/proc/self/fd", X_OK) == 0) {
            fd_.reset(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
            if (fd_)
                return;
        }
        for (int attempt = 0; attempt < 100 && !fd_; ++attempt) {
            const std::string name = randomTempName(base);
            fd_.reset(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (fd_)
                name_ = name;
            else if (errno != EEXIST)
                break;
        }
    }
    ~TempFile()
    {
        if (!name_.empty())
            ::unlinkat(dir_, name_.c_str(), 0);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_.get(); }
    explicit operator bool() const { return bool(fd_); }

    // Gives the file the name `base` in the folder: false with errno set
    // (EEXIST when `replace` is false and the name is taken).
    bool takeName(const std::string& base, bool replace)
    {
        if (name_.empty()) {
            // An unnamed file is linked in through /proc. Replacing goes
            // through a hidden name and a rename, which replaces atomically.
            const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
            // A name not in use is taken directly, so that nothing but the
            // file itself is ever left, however the program ends.
            if (::linkat(AT_FDCWD, self.c_str(), dir_, base.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return true;
            if (!replace || errno != EEXIST)
                return false;
            for (int attempt = 0; attempt < 100; ++attempt) {
                const std::string hidden = randomTempName(base);
                if (::linkat(AT_FDCWD, self.c_str(), dir_, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                    name_ = hidden;
                    break;
                }
                if (errno != EEXIST)
                    return false;
            }
            if (name_.empty())
                return false;
        }
        if (replace) {
            if (::renameat(dir_, name_.c_str(), dir_, base.c_str()) != 0)
                return false;
        } else {
            if (::linkat(dir_, name_.c_str(), dir_, base.c_str(), 0) != 0)
                return false;
            ::unlinkat(dir_, name_.c_str(), 0);
        }
        name_.clear();
        return true;
    }

private:
    int dir_;
    Fd fd_;
    std::string name_;  // empty for an unnamed file, and once it has its name
};

// Whether the running program may give a file this owner and group.
bool ownerCanBeKept(const struct stat& old)
{
    return ::geteuid() == 0 || (old.st_uid == ::geteuid() && (old.st_gid == ::getegid() || [&] {
                                    std::vector<gid_t> groups(std::size_t(::getgroups(0, nullptr)) + 1);
                                    const int n = ::getgroups(int(groups.size()), groups.data());
                                    for (int i = 0; i < n; ++i)
                                        if (groups[std::size_t(i)] == old.st_gid)
                                            return true;
                                    return false;
                                }()));
}

// Writes `bytes` over the file itself, keeping its old bytes in memory: when
// the disk fills or the file-size limit strikes half-way, the old bytes go
// back where they were (they fit: they filled that space before). For a file
// that cannot be replaced without losing its owner or its other links.
bool writeInPlace(std::span<const std::uint8_t> bytes, const Place& place, const struct stat& checked,
                  const std::string& path, std::string* error, const CancelSignal* cancel)
{
    Fd file(::openat(place.dir.get(), place.base.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return failWith(error, fillText(text::kCouldNotSave, shownPath(path), systemReason(errno)));
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        return failWith(error, fillText(text::kCouldNotSave, shownPath(path), systemReason(errno)));
    if (!S_ISREG(st.st_mode) || st.st_ino != checked.st_ino || st.st_dev != checked.st_dev)
        return failWith(error, fillText(text::kNotARegularFile, shownPath(path), kindOf(st.st_mode)));

    std::vector<std::uint8_t> old(std::size_t(std::max<off_t>(st.st_size, 0)));
    std::size_t got = 0;
    while (got < old.size()) {
        const ssize_t n = ::pread(file.get(), old.data() + got, old.size() - got, off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    old.resize(got);
    if (cancel && cancel->triggered())
        return failWith(error, fillText(text::kSaveInterrupted, shownPath(path)));

    const int fd = file.get();
    auto writeAt0 = [fd](std::span<const std::uint8_t> data) {
        return writeAll(fd, data, true) && ::ftruncate(fd, off_t(data.size())) == 0 && ::fsync(fd) == 0;
    };
    errno = 0;
    if (writeAt0(bytes))
        return true;
    const int err = errno ? errno : EIO;
    const bool restored = writeAt0(old);
    return failWith(error, fillText(text::kCouldNotSave, shownPath(path), systemReason(err)) +
                               (restored ? "" : text::kOldFileNotPutBack));
}

// The absolute, cleaned-up form of a name, without following links.
std::string absolutePath(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

// A file's identity for sameFile(): its device and inode where it exists,
// else the real name it would be made under.
std::string identityOf(const std::string& path)
{
    const std::string target = resolveLinks(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0)
        return "inode:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    const PathParts parts = splitPath(target);
    const std::unique_ptr<char, decltype(&::free)> folder(::realpath(parts.folder.c_str(), nullptr), &::free);
    return "name:" + (folder ? std::string(folder.get()) + '/' + parts.name : absolutePath(target));
}

}  // namespace

struct StagedFile::State {
    std::string path;  // as the caller gave it, for its messages
    Place place;
    struct stat old {};
    bool exists = false;
    // Written in place at commit (its bytes kept here), or through `temp`.
    bool inPlace = false;
    std::vector<std::uint8_t> bytes;
    std::optional<TempFile> temp;  // after `place`, whose folder it uses
};

StagedFile::StagedFile() = default;
StagedFile::StagedFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
StagedFile::StagedFile(StagedFile&&) noexcept = default;
StagedFile& StagedFile::operator=(StagedFile&&) noexcept = default;
StagedFile::~StagedFile() = default;

StagedFile stageFileBytes(std::span<const std::uint8_t> bytes, const std::string& path, std::string* error)
{
    auto failed = [&](std::string words) {
        failWith(error, std::move(words));
        return StagedFile();
    };
    const std::string target = resolveLinks(path);
    int err = 0;
    std::optional<Place> place = placeOf(target, &err);
    if (!place)
        return failed(fillText(text::kCouldNotSave, shownPath(path), systemReason(err)));
    auto s = std::make_unique<StagedFile::State>();
    s->path = path;
    s->place = std::move(*place);
    const int dir = s->place.dir.get();
    const std::string& base = s->place.base;

    s->exists = ::fstatat(dir, base.c_str(), &s->old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!s->exists && errno != ENOENT)
        return failed(fillText(text::kCouldNotSave, shownPath(path), systemReason(errno)));
    if (s->exists && !S_ISREG(s->old.st_mode))
        return failed(fillText(text::kNotARegularFile, shownPath(path), kindOf(s->old.st_mode)));
    const struct stat& old = s->old;
    auto inPlace = [&] {
        s->temp.reset();
        s->inPlace = true;
        s->bytes.assign(bytes.begin(), bytes.end());
        return StagedFile(std::move(s));
    };

    // Replacing a file with other hard links would leave them on the old
    // bytes; replacing another user's file would make it ours.
    if (s->exists && (old.st_nlink > 1 || !ownerCanBeKept(old)))
        return inPlace();

    s->temp.emplace(dir, base);
    if (!*s->temp) {
        // No new file in that folder (not ours to write), but the file
        // itself may be writable: write it in place, able to undo.
        const int tempErr = errno;
        if (s->exists && ::faccessat(dir, base.c_str(), W_OK, AT_EACCESS) == 0)
            return inPlace();
        return failed(fillText(text::kCouldNotSave, shownPath(path), systemReason(tempErr)));
    }
    const int fd = s->temp->fd();
    if (!writeAll(fd, bytes))
        return failed(fillText(text::kCouldNotSave, shownPath(path), systemReason(errno)));
    // Owner first: a change of owner clears the set-user-ID bits.
    if (s->exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return inPlace();
    if (::fchmod(fd, s->exists ? old.st_mode & 07777 : creationMode()) != 0)
        return failed(fillText(text::kCouldNotSave, shownPath(path), systemReason(errno)));
    return StagedFile(std::move(s));
}

bool StagedFile::commit(std::string* error, const CancelSignal* cancel)
{
    if (!state_)
        return failWith(error, "nothing was staged to be saved");
    const std::unique_ptr<State> s = std::move(state_);
    if (s->inPlace)
        return writeInPlace(s->bytes, s->place, s->old, s->path, error, cancel);
    if (cancel && cancel->triggered())
        return failWith(error, fillText(text::kSaveInterrupted, shownPath(s->path)));
    if (!s->temp->takeName(s->place.base, true))
        return failWith(error, fillText(text::kCouldNotSave, shownPath(s->path), systemReason(errno)));
    return true;
}

bool saveFileBytes(std::span<const std::uint8_t> bytes, const std::string& path, std::string* error,
                   const CancelSignal* cancel)
{
    StagedFile staged = stageFileBytes(bytes, path, error);
    return staged && staged.commit(error, cancel);
}

std::optional<std::string> saveNewFileBytes(std::span<const std::uint8_t> bytes,
                                            const std::function<std::string(int attempt)>& nameFor, std::string* error,
                                            const CancelSignal* cancel)
{
    const std::string first = nameFor(1);
    int err = 0;
    std::optional<Place> place = placeOf(first, &err);
    // Before it has a name, the file is named by its folder: `first` may be
    // another file's already.
    const std::string folder = shownPath(splitPath(first).folder);
    if (!place) {
        failWith(error, fillText(text::kCouldNotSaveNew, folder, systemReason(err)));
        return std::nullopt;
    }
    TempFile temp(place->dir.get(), place->base);
    if (!temp || !writeAll(temp.fd(), bytes) || ::fchmod(temp.fd(), creationMode()) != 0) {
        failWith(error, fillText(text::kCouldNotSaveNew, folder, systemReason(errno)));
        return std::nullopt;
    }
    if (cancel && cancel->triggered()) {
        failWith(error, fillText(text::kSaveInterrupted, shownPath(first)));
        return std::nullopt;
    }
    constexpr int kMostAttempts = 10000;
    for (int attempt = 1; attempt <= kMostAttempts; ++attempt) {
        const std::string name = attempt == 1 ? first : nameFor(attempt);
        if (temp.takeName(splitPath(name).name, false))
            return name;
        if (errno != EEXIST) {
            failWith(error, fillText(text::kCouldNotSave, shownPath(name), systemReason(errno)));
            return std::nullopt;
        }
    }
    failWith(error, fillText(text::kCouldNotSave, shownPath(first), systemReason(EEXIST)));
    return std::nullopt;
}

std::string outputNameProblem(const std::string& path)
{
    bool tooLong = path.size() >= PATH_MAX;
    for (const std::string& part : splitText(path, '/'))
        tooLong = tooLong || part.size() > NAME_MAX;
    if (tooLong)
        return fillText(text::kCannotWrite, shownPath(path), systemReason(ENAMETOOLONG));
    const std::string target = resolveLinks(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return fillText(text::kNotARegularFile, shownPath(path), kindOf(st.st_mode));
        return {};
    }
    if (errno != ENOENT)
        return fillText(text::kCannotWrite, shownPath(path), systemReason(errno));
    // A new name: its folder must be there.
    const std::string folder = splitPath(target).folder;
    if (::stat(folder.c_str(), &st) != 0)
        return fillText(text::kCannotWrite, shownPath(path), systemReason(errno));
    if (!S_ISDIR(st.st_mode))
        return fillText(text::kCannotWrite, shownPath(path), systemReason(ENOTDIR));
    return {};
}

bool sameFile(const std::string& a, const std::string& b)
{
    return a == b || identityOf(a) == identityOf(b);
}

std::optional<std::vector<std::uint8_t>> readRegularFile(const std::string& path, std::int64_t maxBytes,
                                                         std::string* reason)
{
    // Never blocks: a FIFO opens at once and is refused by its type.
    Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0) {
        if (reason)
            *reason = systemReason(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        if (reason)
            *reason = fillText(text::kIsNotAFile, kindOf(st.st_mode));
        return std::nullopt;
    }
    const auto most = std::size_t(std::max<std::int64_t>(maxBytes, 0));
    std::vector<std::uint8_t> bytes(std::min(std::size_t(std::max<off_t>(st.st_size, 0)), most) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > most)
                break;
            bytes.resize(std::min(bytes.size() * 2, most + 1));
        }
        const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (reason)
                *reason = systemReason(errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace tavrin
