#include "export/picture_encoders.h"

#include <QtEndian>

#include <cstdint>
#include <cstring>

namespace tavrin {
namespace {

QImage asRgb888(const QImage& image)
{
    return image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
}

template <typename T> void putLittleEndian(char*& at, T value)
{
    qToLittleEndian(value, at);
    at += sizeof(T);
}

}  // namespace

QByteArray encodeBmp(const QImage& image)
{
    const QImage rgb = asRgb888(image);
    const std::uint32_t width = std::uint32_t(rgb.width()), height = std::uint32_t(rgb.height());
    const std::uint32_t rowBytes = (width * 3 + 3) & ~3u;
    constexpr std::uint32_t kHeaders = 14 + 40;
    constexpr std::uint32_t kDotsPerMetre = 3780;  // 96 dots an inch
    const std::uint32_t pixelBytes = rowBytes * height;

    // Every byte is written below (the padding too): no zeroing first.
    QByteArray bmp(qsizetype(kHeaders + pixelBytes), Qt::Uninitialized);
    char* at = bmp.data();
    *at++ = 'B';
    *at++ = 'M';
    putLittleEndian<std::uint32_t>(at, kHeaders + pixelBytes);  // file size
    putLittleEndian<std::uint32_t>(at, 0);                      // reserved
    putLittleEndian<std::uint32_t>(at, kHeaders);               // where the pixels start
    putLittleEndian<std::uint32_t>(at, 40);                     // BITMAPINFOHEADER
    putLittleEndian<std::int32_t>(at, std::int32_t(width));
    putLittleEndian<std::int32_t>(at, std::int32_t(height));  // positive: bottom row first
    putLittleEndian<std::uint16_t>(at, 1);                    // planes
    putLittleEndian<std::uint16_t>(at, 24);                   // bits a pixel
    putLittleEndian<std::uint32_t>(at, 0);                    // BI_RGB: no compression
    putLittleEndian<std::uint32_t>(at, pixelBytes);
    putLittleEndian<std::int32_t>(at, kDotsPerMetre);
    putLittleEndian<std::int32_t>(at, kDotsPerMetre);
    putLittleEndian<std::uint32_t>(at, 0);  // colours used: none, no table
    putLittleEndian<std::uint32_t>(at, 0);  // important colours: all

    auto* pixels = reinterpret_cast<std::uint8_t*>(bmp.data() + kHeaders);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = rgb.constScanLine(int(height - 1 - y));
        std::uint8_t* out = pixels + std::size_t(y) * rowBytes;
        for (std::uint32_t x = 0; x < width; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        std::memset(out, 0, rowBytes - width * 3);
    }
    return bmp;
}

QByteArray encodePpm(const QImage& image)
{
    const QImage rgb = asRgb888(image);
    QByteArray ppm = QByteArray("P6\n") + QByteArray::number(rgb.width()) + ' ' + QByteArray::number(rgb.height()) +
                     QByteArray("\n255\n");
    const qsizetype header = ppm.size();
    const qsizetype row = qsizetype(rgb.width()) * 3;
    ppm.resize(header + row * rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(ppm.data() + header + row * y, rgb.constScanLine(y), std::size_t(row));
    return ppm;
}

}  // namespace tavrin
