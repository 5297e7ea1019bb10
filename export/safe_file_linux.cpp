#include "export/safe_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "export/texts.h"

namespace tavrin {
namespace {

QString qs(const char* t)
{
    return QString::fromLatin1(t);
}

QString systemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

bool failWith(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// A name as the user reads it in a message: a very long one is cut short.
QString shown(const QString& path)
{
    constexpr qsizetype kLongest = 120;
    return path.size() <= kLongest ? path : path.left(kLongest / 2) + QStringLiteral("...") + path.right(kLongest / 2);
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
QString resolveLinks(const QString& path)
{
    QString current = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QByteArray name = QFile::encodeName(current);
        std::vector<char> target(PATH_MAX);
        const ssize_t n = ::readlink(name.constData(), target.data(), target.size() - 1);
        if (n < 0)
            return current;  // not a link (or no such name): this is the name
        const QString next = QFile::decodeName(QByteArray(target.data(), int(n)));
        current = QFileInfo(next).isAbsolute() ? next : QFileInfo(current).dir().filePath(next);
    }
    return current;
}

// What a node that is not a regular file is, in words.
QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link put there while it was being saved");
    return QStringLiteral("a special file");
}

// Where a name is: its folder, opened, and its last part.
struct Place {
    Fd dir;
    QByteArray base;
};

std::optional<Place> placeOf(const QString& path, int* err)
{
    const QFileInfo info(path);
    Place p;
    p.base = QFile::encodeName(info.fileName());
    const QByteArray folder = QFile::encodeName(info.path());
    p.dir.reset(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!p.dir) {
        *err = errno;
        return std::nullopt;
    }
    return p;
}

// Writes every byte, at the descriptor's offset, or from the start of the
// file with `fromStart`. False with errno set.
bool writeAll(int fd, const QByteArray& bytes, bool fromStart = false)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const char* from = bytes.constData() + done;
        const std::size_t left = std::size_t(bytes.size() - done);
        const ssize_t n = fromStart ? ::pwrite(fd, from, left, off_t(done)) : ::write(fd, from, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

mode_t creationMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

QByteArray randomTempName(const QByteArray& base)
{
    return "." + base.left(200) + ".tavrin-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
}

// A file being written in a folder, not yet under its name: an unnamed
// O_TMPFILE where the file system has them, else a hidden named file.
class TempFile {
public:
    TempFile(int dir, const QByteArray& base) : dir_(dir)
    {
        fd_.reset(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (fd_)
            return;
        for (int attempt = 0; attempt < 100 && !fd_; ++attempt) {
            const QByteArray name = randomTempName(base);
            fd_.reset(::openat(dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (fd_)
                name_ = name;
            else if (errno != EEXIST)
                break;
        }
    }
    ~TempFile()
    {
        if (!name_.isEmpty())
            ::unlinkat(dir_, name_.constData(), 0);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_.get(); }
    explicit operator bool() const { return bool(fd_); }

    // Gives the file the name `base` in the folder: false with errno set
    // (EEXIST when `replace` is false and the name is taken).
    bool takeName(const QByteArray& base, bool replace)
    {
        if (name_.isEmpty()) {
            // An unnamed file is linked in through /proc. Replacing goes
            // through a hidden name and a rename, which replaces atomically.
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_.get());
            if (!replace)
                return ::linkat(AT_FDCWD, self.constData(), dir_, base.constData(), AT_SYMLINK_FOLLOW) == 0;
            for (int attempt = 0; attempt < 100; ++attempt) {
                const QByteArray hidden = randomTempName(base);
                if (::linkat(AT_FDCWD, self.constData(), dir_, hidden.constData(), AT_SYMLINK_FOLLOW) == 0) {
                    name_ = hidden;
                    break;
                }
                if (errno != EEXIST)
                    return false;
            }
            if (name_.isEmpty())
                return false;
        }
        if (replace) {
            if (::renameat(dir_, name_.constData(), dir_, base.constData()) != 0)
                return false;
        } else {
            if (::linkat(dir_, name_.constData(), dir_, base.constData(), 0) != 0)
                return false;
            ::unlinkat(dir_, name_.constData(), 0);
        }
        name_.clear();
        return true;
    }

private:
    int dir_;
    Fd fd_;
    QByteArray name_;  // empty for an unnamed file, and once it has its name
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
bool writeInPlace(const QByteArray& bytes, const Place& place, const struct stat& checked, const QString& path,
                  QString* error, const CancelSignal* cancel)
{
    Fd file(::openat(place.dir.get(), place.base.constData(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return failWith(error, qs(text::kCouldNotSave).arg(shown(path), systemReason(errno)));
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        return failWith(error, qs(text::kCouldNotSave).arg(shown(path), systemReason(errno)));
    if (!S_ISREG(st.st_mode) || st.st_ino != checked.st_ino || st.st_dev != checked.st_dev)
        return failWith(error, qs(text::kNotARegularFile).arg(shown(path), kindOf(st.st_mode)));

    QByteArray old(qsizetype(st.st_size), '\0');
    qsizetype got = 0;
    while (got < old.size()) {
        const ssize_t n = ::pread(file.get(), old.data() + got, std::size_t(old.size() - got), off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    old.truncate(got);
    if (cancel && cancel->triggered())
        return failWith(error, qs(text::kSaveInterrupted).arg(shown(path)));

    const int fd = file.get();
    auto writeAt0 = [fd](const QByteArray& data) {
        return writeAll(fd, data, true) && ::ftruncate(fd, off_t(data.size())) == 0 && ::fsync(fd) == 0;
    };
    errno = 0;
    if (writeAt0(bytes))
        return true;
    const int err = errno ? errno : EIO;
    const bool restored = writeAt0(old);
    return failWith(error, qs(text::kCouldNotSave).arg(shown(path), systemReason(err)) +
                               (restored ? QString() : qs(text::kOldFileNotPutBack)));
}

// A file's identity for sameFile(): its device and inode where it exists,
// else the real name it would be made under.
QString identityOf(const QString& path)
{
    const QString target = resolveLinks(path);
    struct stat st {};
    if (::stat(QFile::encodeName(target).constData(), &st) == 0)
        return QStringLiteral("inode:%1:%2").arg(st.st_dev).arg(st.st_ino);
    const QFileInfo info(target);
    const QString folder = QFileInfo(info.path()).canonicalFilePath();
    return QStringLiteral("name:") + (folder.isEmpty() ? info.absoluteFilePath() : folder + u'/' + info.fileName());
}

}  // namespace

bool saveFileBytes(const QByteArray& bytes, const QString& path, QString* error, const CancelSignal* cancel)
{
    const QString target = resolveLinks(path);
    int err = 0;
    std::optional<Place> place = placeOf(target, &err);
    if (!place)
        return failWith(error, qs(text::kCouldNotSave).arg(shown(path), systemReason(err)));

    struct stat old {};
    const bool exists = ::fstatat(place->dir.get(), place->base.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return failWith(error, qs(text::kCouldNotSave).arg(shown(path), systemReason(errno)));
    if (exists && !S_ISREG(old.st_mode))
        return failWith(error, qs(text::kNotARegularFile).arg(shown(path), kindOf(old.st_mode)));

    // Replacing a file with other hard links would leave them on the old
    // bytes; replacing another user's file would make it ours.
    if (exists && (old.st_nlink > 1 || !ownerCanBeKept(old)))
        return writeInPlace(bytes, *place, old, path, error, cancel);

    TempFile temp(place->dir.get(), place->base);
    if (!temp) {
        // No new file in that folder (not ours to write), but the file
        // itself may be writable: write it in place, able to undo.
        const int tempErr = errno;
        if (exists && ::faccessat(place->dir.get(), place->base.constData(), W_OK, AT_EACCESS) == 0)
            return writeInPlace(bytes, *place, old, path, error, cancel);
        return failWith(error, qs(text::kCouldNotSave).arg(shown(path), systemReason(tempErr)));
    }
    if (!writeAll(temp.fd(), bytes))
        return failWith(error, qs(text::kCouldNotSave).arg(shown(path), systemReason(errno)));
    // Owner first: a change of owner clears the set-user-ID bits.
    if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(temp.fd(), old.st_uid, old.st_gid) != 0)
        return writeInPlace(bytes, *place, old, path, error, cancel);
    if (::fchmod(temp.fd(), exists ? old.st_mode & 07777 : creationMode()) != 0)
        return failWith(error, qs(text::kCouldNotSave).arg(shown(path), systemReason(errno)));
    if (cancel && cancel->triggered())
        return failWith(error, qs(text::kSaveInterrupted).arg(shown(path)));
    if (!temp.takeName(place->base, true))
        return failWith(error, qs(text::kCouldNotSave).arg(shown(path), systemReason(errno)));
    return true;
}

std::optional<QString> saveNewFileBytes(const QByteArray& bytes, const std::function<QString(int attempt)>& nameFor,
                                        QString* error, const CancelSignal* cancel)
{
    const QString first = nameFor(1);
    int err = 0;
    std::optional<Place> place = placeOf(first, &err);
    if (!place) {
        failWith(error, qs(text::kCouldNotSave).arg(shown(first), systemReason(err)));
        return std::nullopt;
    }
    TempFile temp(place->dir.get(), place->base);
    if (!temp || !writeAll(temp.fd(), bytes) || ::fchmod(temp.fd(), creationMode()) != 0) {
        failWith(error, qs(text::kCouldNotSave).arg(shown(first), systemReason(errno)));
        return std::nullopt;
    }
    if (cancel && cancel->triggered()) {
        failWith(error, qs(text::kSaveInterrupted).arg(shown(first)));
        return std::nullopt;
    }
    constexpr int kMostAttempts = 10000;
    for (int attempt = 1; attempt <= kMostAttempts; ++attempt) {
        const QString name = attempt == 1 ? first : nameFor(attempt);
        if (temp.takeName(QFile::encodeName(QFileInfo(name).fileName()), false))
            return name;
        if (errno != EEXIST) {
            failWith(error, qs(text::kCouldNotSave).arg(shown(name), systemReason(errno)));
            return std::nullopt;
        }
    }
    failWith(error, qs(text::kCouldNotSave).arg(shown(first), systemReason(EEXIST)));
    return std::nullopt;
}

QString outputNameProblem(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    bool tooLong = name.size() >= PATH_MAX;
    for (const QByteArray& part : name.split('/'))
        tooLong = tooLong || part.size() > NAME_MAX;
    if (tooLong)
        return qs(text::kCannotWrite).arg(shown(path), systemReason(ENAMETOOLONG));
    const QString target = resolveLinks(path);
    struct stat st {};
    if (::stat(QFile::encodeName(target).constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return qs(text::kNotARegularFile).arg(shown(path), kindOf(st.st_mode));
        return {};
    }
    if (errno != ENOENT)
        return qs(text::kCannotWrite).arg(shown(path), systemReason(errno));
    // A new name: its folder must be there.
    const QString folder = QFileInfo(target).path();
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return qs(text::kCannotWrite).arg(shown(path), systemReason(errno));
    if (!S_ISDIR(st.st_mode))
        return qs(text::kCannotWrite).arg(shown(path), systemReason(ENOTDIR));
    return {};
}

bool sameFile(const QString& a, const QString& b)
{
    return a == b || identityOf(a) == identityOf(b);
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, QString* reason)
{
    // Never blocks: a FIFO opens at once and is refused by its type.
    Fd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0) {
        if (reason)
            *reason = systemReason(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        if (reason)
            *reason = qs(text::kIsNotAFile).arg(kindOf(st.st_mode));
        return std::nullopt;
    }
    QByteArray bytes(qsizetype(std::min<qint64>(std::max<qint64>(st.st_size, 0), maxBytes) + 1), '\0');
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > maxBytes)
                break;
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, qsizetype(maxBytes) + 1));
        }
        const ssize_t n = ::read(file.get(), bytes.data() + got, std::size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (reason)
                *reason = systemReason(errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

}  // namespace tavrin
