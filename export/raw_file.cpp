#include "export/raw_file.h"

#include <cstring>

#include "export/image_export.h"
#include "export/raw_texts.h"
#include "export/safe_file.h"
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
    // Opened once, by descriptor, without waiting: a FIFO or a device
    // (even one swapped in for the name a moment ago) is refused by what
    // the open descriptor is. One byte more than a capture holds is enough
    // to tell a file too long.
    QString reason;
    const std::optional<QByteArray> bytes = readRegularFile(path, qint64(whole), &reason);
    if (!bytes) {
        failWith(error, QString::fromLatin1(text::kRawCannotRead).arg(path, reason));
        return std::nullopt;
    }
    if (bytes->size() != qsizetype(whole)) {
        const QString holds = profile.paletteBytes()
                                  ? QString::fromLatin1(text::kRawHolds)
                                        .arg(number(profile.screenBytes()), number(profile.paletteBytes()))
                                  : QString::fromLatin1(text::kRawHoldsScreen).arg(number(profile.screenBytes()));
        failWith(error, QString::fromLatin1(text::kRawWrongSize)
                            .arg(path,
                                 bytes->size() > qsizetype(whole) ? QStringLiteral("more than ") + number(whole)
                                                                  : number(std::size_t(bytes->size())),
                                 number(whole), holds, QString::fromStdString(profile.name)));
        return std::nullopt;
    }
    RawFrame frame(profile);
    std::memcpy(frame.screen.data(), bytes->constData(), frame.screen.size());
    if (!frame.palette.empty())  // a format without a palette has none to copy
        std::memcpy(frame.palette.data(), bytes->constData() + frame.screen.size(), frame.palette.size());
    frame.screenArrived = frame.screen.size();
    frame.paletteArrived = frame.palette.size();
    return frame;
}

}  // namespace tavrin
