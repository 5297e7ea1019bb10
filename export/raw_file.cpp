#include "export/raw_file.h"

#include <QFile>

#include <cstring>

#include "export/image_export.h"
#include "export/raw_texts.h"
#include "link/file_bytes.h"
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

std::optional<RawFrame> loadRawFrame(const QString& path, const TargetProfile& profile, QString* error)
{
    const std::size_t whole = rawFileBytes(profile);
    // Opened once, without waiting: a FIFO or a device is refused by what
    // fstat says of the open descriptor. One byte more than a capture holds
    // is enough to tell a file too long.
    const FileRead file = readRegularFile(path, qint64(whole));
    switch (file.problem) {
    case FileProblem::None:
    case FileProblem::TooLarge: break;
    case FileProblem::NotAFile:
        failWith(error, QString::fromLatin1(text::kRawNotAFile).arg(path, file.reason));
        return std::nullopt;
    case FileProblem::CannotOpen:
    case FileProblem::ReadFailed:
        failWith(error, QString::fromLatin1(text::kRawCannotRead).arg(path, file.reason));
        return std::nullopt;
    }
    if (file.problem == FileProblem::TooLarge || file.bytes.size() != qsizetype(whole)) {
        failWith(error, QString::fromLatin1(text::kRawWrongSize)
                            .arg(path, number(std::size_t(file.size)), number(whole),
                                 profile.paletteBytes()
                                     ? QString::fromLatin1(text::kRawHolds)
                                           .arg(number(profile.screenBytes()), number(profile.paletteBytes()))
                                     : QString::fromLatin1(text::kRawHoldsScreen).arg(number(profile.screenBytes())),
                                 QString::fromStdString(profile.name)));
        return std::nullopt;
    }
    RawFrame frame(profile);
    std::memcpy(frame.screen.data(), file.bytes.constData(), frame.screen.size());
    std::memcpy(frame.palette.data(), file.bytes.constData() + frame.screen.size(), frame.palette.size());
    frame.screenArrived = frame.screen.size();
    frame.paletteArrived = frame.palette.size();
    return frame;
}

}  // namespace tavrin
