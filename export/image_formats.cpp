#include "export/image_formats.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QStringList>

#include "export/picture_encoders.h"
#include "export/png_encoder.h"
#include "export/texts.h"

namespace tavrin {
namespace {

constexpr PictureFormat kFormats[] = {
    {"png", "png", true, true, &encodeRgbPng}, {"bmp", "bmp", true, true, &encodeBmp},
    {"ppm", "ppm", true, true, &encodePpm},    {"tif", "tiff", true, false, nullptr},
    {"tiff", "tiff", true, false, nullptr},    {"jpg", "jpeg", false, true, nullptr},
    {"jpeg", "jpeg", false, true, nullptr},
};

QString qs(const char* t)
{
    return QString::fromLatin1(t);
}

}  // namespace

const PictureFormat* pictureFormatFor(const QString& fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    for (const PictureFormat& f : kFormats) {
        if (suffix != QLatin1String(f.suffix))
            continue;
        // Plug-in formats only where the plug-in is installed; asking loads
        // every image plug-in, so only for such a format.
        if (!f.builtIn && !QImageWriter::supportedImageFormats().contains(f.writer))
            return nullptr;
        return &f;
    }
    return nullptr;
}

QString pictureFormatProblem(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (info.suffix().isEmpty())
        return qs(text::kNoExtension).arg(info.fileName());
    if (!pictureFormatFor(fileName))
        return qs(text::kNotAPictureFormat).arg(info.suffix(), pictureFormatList());
    return {};
}

QString pictureFormatList()
{
    QStringList exact, inexact;
    for (const PictureFormat& f : kFormats)
        (f.exact ? exact : inexact) << QStringLiteral(".") + qs(f.suffix);
    return qs(text::kPictureFormats).arg(exact.join(QStringLiteral(", ")), inexact.join(QStringLiteral(", ")));
}

}  // namespace tavrin
