#include "export/indexed_export.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

#include <cstring>

#include "capture/frame_decoder.h"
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
    const TargetProfile& p = frame.profile;
    if (!frame.complete() || !p.indexed())
        return {};
    QImage image(p.width, p.height, QImage::Format_Indexed8);
    if (image.isNull())
        return image;
    QList<QRgb> table;
    for (const Rgb& c : decodePalette(p, frame.palette.data()))
        table.append(qRgb(c[0], c[1], c[2]));
    image.setColorTable(table);
    const std::size_t rowBytes = p.rowBytes();
    for (int row = 0; row < p.height; ++row) {
        const std::uint8_t* in = frame.screen.data() + std::size_t(row) * rowBytes;
        std::uint8_t* out = image.scanLine(p.rows == RowOrder::TopDown ? row : p.height - 1 - row);
        if (p.format == PixelFormat::Indexed8) {
            std::memcpy(out, in, std::size_t(p.width));
        } else {
            // Two indices a byte, the left one in the high nibble.
            for (int x = 0; x < p.width; ++x)
                out[x] = (x & 1) ? std::uint8_t(in[x >> 1] & 0x0F) : std::uint8_t(in[x >> 1] >> 4);
        }
    }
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
    if (!frame.profile.indexed()) {
        failWith(error, QString::fromLatin1(text::kIndexedNoPalette)
                            .arg(path, QString::fromLatin1(pixelFormatName(frame.profile.format).data())));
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
