#include "export/indexed_export.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

#include <cstring>

#include "export/image_export.h"
#include "export/indexed_texts.h"
#include "export/png_encoder.h"
#include "export/texts.h"

namespace tavrin {
namespace {

bool failWith(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QByteArray extension(const QString& path)
{
    return QFileInfo(path).suffix().toLower().toLatin1();
}

}  // namespace

QImage indexedImage(const RawFrame& frame)
{
    if (!frame.complete())
        return {};
    const TargetProfile& p = kVgaTarget;
    QImage image(p.width, p.height, QImage::Format_Indexed8);
    if (image.isNull())
        return image;
    QList<QRgb> table(p.paletteEntries);
    for (int i = 0; i < p.paletteEntries; ++i) {
        const std::uint8_t* entry = frame.palette.data() + std::size_t(i) * p.paletteEntryBytes;
        table[i] = qRgb(entry[2], entry[1], entry[0]);
    }
    image.setColorTable(table);
    for (int y = 0; y < p.height; ++y)
        std::memcpy(image.scanLine(y), frame.screen.data() + std::size_t(y) * p.width, std::size_t(p.width));
    return image;
}

bool savesIndexed(const QString& path)
{
    const QByteArray format = extension(path);
    return format == "png" || format == "bmp";
}

std::optional<QByteArray> encodeIndexedImage(const RawFrame& frame, const QString& path, QString* error)
{
    if (!savesIndexed(path)) {
        failWith(error, QString::fromLatin1(text::kIndexedFormats).arg(path));
        return std::nullopt;
    }
    const QImage image = indexedImage(frame);
    if (image.isNull()) {
        failWith(error, QString::fromLatin1(text::kIndexedNotWhole).arg(path));
        return std::nullopt;
    }
    if (extension(path) == "png")
        return encodeIndexedPng(image);
    // Qt's BMP writer keeps an 8-bit image at 8 bits a pixel with its whole
    // colour table (it packs to 4 bits only at 16 colours or fewer).
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    if (!writer.write(image)) {
        failWith(error, QString::fromLatin1(text::kCouldNotSave).arg(path, writer.errorString()));
        return std::nullopt;
    }
    return encoded;
}

bool saveIndexedImage(const RawFrame& frame, const QString& path, QString* error, const CancelSignal* cancel)
{
    const std::optional<QByteArray> encoded = encodeIndexedImage(frame, path, error);
    return encoded && saveFileBytes(*encoded, path, error, cancel);
}

}  // namespace tavrin
