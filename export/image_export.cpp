#include "export/image_export.h"

#include <QBuffer>
#include <QImageWriter>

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

}  // namespace tavrin
