#include "export/raw_file.h"

#include <QFile>

#include <sys/stat.h>

#include <cstring>

#include "export/image_export.h"
#include "export/raw_texts.h"
#include "serial/port_error.h"

namespace tavrin {
namespace {

bool failWith(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString number(std::size_t n)
{
    return QString::fromStdString(withThousandsSeparators(n));
}

// Anything but a regular file (after links) in words; empty for a regular file.
QString notAFileKind(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("a device");
    return QStringLiteral("a special file");
}

}  // namespace

bool saveRawFrame(const RawFrame& frame, const QString& path, QString* error, const CancelSignal* cancel)
{
    if (frame.screenArrived == 0)
        return failWith(error, QString::fromLatin1(text::kRawNothingArrived).arg(path));
    QByteArray bytes(reinterpret_cast<const char*>(frame.screen.data()), qsizetype(frame.screenArrived));
    if (frame.screenArrived == frame.screen.size())
        bytes.append(reinterpret_cast<const char*>(frame.palette.data()), qsizetype(frame.paletteArrived));
    return saveFileBytes(bytes, path, error, cancel);
}

std::optional<RawFrame> loadRawFrame(const QString& path, QString* error)
{
    // A FIFO would block the read and a device never end it: refuse both
    // before opening.
    if (const QString kind = notAFileKind(path); !kind.isEmpty()) {
        failWith(error, QString::fromLatin1(text::kRawNotAFile).arg(path, kind));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failWith(error, QString::fromLatin1(text::kRawCannotRead).arg(path, file.errorString()));
        return std::nullopt;
    }
    // One byte more than a capture holds is enough to tell a file too long.
    const QByteArray bytes = file.read(qint64(kRawFileBytes) + 1);
    if (bytes.size() != qsizetype(kRawFileBytes)) {
        const qint64 size = file.size() > 0 ? file.size() : bytes.size();
        failWith(error, QString::fromLatin1(text::kRawWrongSize)
                            .arg(path, number(std::size_t(size)), number(kRawFileBytes),
                                 number(kVgaTarget.screenBytes()), number(kVgaTarget.paletteBytes())));
        return std::nullopt;
    }
    RawFrame frame;
    std::memcpy(frame.screen.data(), bytes.constData(), frame.screen.size());
    std::memcpy(frame.palette.data(), bytes.constData() + frame.screen.size(), frame.palette.size());
    frame.screenArrived = frame.screen.size();
    frame.paletteArrived = frame.palette.size();
    return frame;
}

}  // namespace tavrin
