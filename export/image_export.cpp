#include "export/image_export.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "export/image_formats.h"
#include "export/texts.h"

namespace tavrin {
namespace {

bool failWith(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString qs(const char* t)
{
    return QString::fromLatin1(t);
}

QString systemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Follows symbolic links to the name that is really written. A link whose
// target does not exist yet leads to that new name.
QString resolveLinks(const QString& path)
{
    QString current = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        const QByteArray link = QFile::encodeName(current);
        char target[4096];
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (n < 0)
            return current;
        const QString next = QFile::decodeName(QByteArray(target, int(n)));
        current = QFileInfo(next).isAbsolute() ? next : info.dir().filePath(next);
    }
    return current;
}

// What a node that is not a regular file is, in words; empty for a regular
// file or a name that does not exist.
QString unsafeNodeKind(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    if (S_ISREG(st.st_mode))
        return {};
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISCHR(st.st_mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(st.st_mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("a socket");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder");
    return QStringLiteral("a special file");
}

// Writes `bytes` over the file itself, keeping its old bytes in memory: when
// the disk fills or the file-size limit strikes half-way, the old bytes go
// back where they were (they fit: they filled that space before).
bool writeInPlace(const QByteArray& bytes, const QString& target, const QString& path, QString* error,
                  const CancelSignal* cancel)
{
    QFile file(target);
    if (!file.open(QIODevice::ReadWrite))
        return failWith(error, qs(text::kCouldNotSave).arg(path, file.errorString()));
    const QByteArray old = file.readAll();
    if (cancel && cancel->triggered())
        return failWith(error, qs(text::kSaveInterrupted).arg(path));
    const int fd = file.handle();
    auto writeAt0 = [fd](const QByteArray& data) {
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t n = ::pwrite(fd, data.constData() + done, std::size_t(data.size() - done), off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return ::ftruncate(fd, off_t(data.size())) == 0 && ::fsync(fd) == 0;
    };
    errno = 0;
    if (writeAt0(bytes))
        return true;
    const int err = errno ? errno : EIO;
    const bool restored = writeAt0(old);
    return failWith(error, qs(text::kCouldNotSave).arg(path, systemReason(err)) +
                               (restored ? QString() : QStringLiteral(" The old file could not be put back.")));
}

}  // namespace

std::optional<QByteArray> encodeScreenImage(const QImage& image, const QString& path, QString* error)
{
    if (image.isNull()) {
        failWith(error, qs(text::kNothingToSave));
        return std::nullopt;
    }
    if (const QString problem = pictureFormatProblem(path); !problem.isEmpty()) {
        failWith(error, problem);
        return std::nullopt;
    }
    const PictureFormat& format = *pictureFormatFor(path);
    if (format.encode)
        return format.encode(image);
    // Encode in memory: the image writer reports no system errors, while a
    // plain write says "No space left on device" when that is why.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format.writer);
    if (!format.exact)
        writer.setQuality(95);  // asked for knowingly: as little lost as JPEG allows
    if (!writer.write(image)) {
        failWith(error, qs(text::kCouldNotSave).arg(path, writer.errorString()));
        return std::nullopt;
    }
    return encoded;
}

bool saveScreenImage(const QImage& image, const QString& path, QString* error, const CancelSignal* cancel)
{
    const std::optional<QByteArray> encoded = encodeScreenImage(image, path, error);
    return encoded && saveFileBytes(*encoded, path, error, cancel);
}

bool saveFileBytes(const QByteArray& bytes, const QString& path, QString* error, const CancelSignal* cancel)
{
    const QString target = resolveLinks(path);
    if (const QString kind = unsafeNodeKind(target); !kind.isEmpty())
        return failWith(error, qs(text::kNotARegularFile).arg(path, kind));

    struct stat existing {};
    const QByteArray targetName = QFile::encodeName(target);
    const bool exists = ::stat(targetName.constData(), &existing) == 0;

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        // No temporary file beside it (a folder we may not write), but the
        // file itself may be writable: write it in place, able to undo.
        if (exists && ::access(targetName.constData(), W_OK) == 0)
            return writeInPlace(bytes, target, path, error, cancel);
        return failWith(error, qs(text::kCouldNotSave).arg(path, file.errorString()));
    }
    if (exists)
        ::fchmod(file.handle(), existing.st_mode & 07777);
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const int err = errno;
        file.cancelWriting();
        return failWith(error, qs(text::kCouldNotSave).arg(path, err ? systemReason(err) : file.errorString()));
    }
    if (cancel && cancel->triggered()) {
        file.cancelWriting();
        return failWith(error, qs(text::kSaveInterrupted).arg(path));
    }
    errno = 0;
    if (!file.commit()) {
        const int err = errno;
        return failWith(error, qs(text::kCouldNotSave).arg(path, err ? systemReason(err) : file.errorString()));
    }
    return true;
}

}  // namespace tavrin
