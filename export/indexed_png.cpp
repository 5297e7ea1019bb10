#include "export/indexed_png.h"

#include <QtEndian>

#include <array>
#include <cstdint>

namespace tavrin {
namespace {

// The CRC-32 of PNG chunks (and of zip and Ethernet): polynomial 0xEDB88320.
std::uint32_t crc32(const char* data, qsizetype size, std::uint32_t crc = 0)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (qsizetype i = 0; i < size; ++i)
        crc = table[(crc ^ std::uint8_t(data[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void appendBigEndian(QByteArray& out, std::uint32_t value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// Length, type, data, and the CRC over type and data.
void appendChunk(QByteArray& out, const char type[4], const QByteArray& data)
{
    appendBigEndian(out, std::uint32_t(data.size()));
    const qsizetype typeAt = out.size();
    out.append(type, 4);
    out.append(data);
    appendBigEndian(out, crc32(out.constData() + typeAt, 4 + data.size()));
}

}  // namespace

QByteArray encodeIndexedPng(const QImage& image)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);

    QByteArray header;
    appendBigEndian(header, std::uint32_t(image.width()));
    appendBigEndian(header, std::uint32_t(image.height()));
    header.append(char(8));     // bits a pixel
    header.append(char(3));     // colour type: palette
    header.append(3, char(0));  // deflate, adaptive filtering, not interlaced
    appendChunk(png, "IHDR", header);

    QByteArray palette;
    for (const QRgb c : image.colorTable()) {
        palette.append(char(qRed(c)));
        palette.append(char(qGreen(c)));
        palette.append(char(qBlue(c)));
    }
    appendChunk(png, "PLTE", palette);

    // Each row: filter type 0 (none), then its indices. Palette images
    // gain little from the other filters.
    QByteArray rows;
    rows.reserve(qsizetype(image.height()) * (image.width() + 1));
    for (int y = 0; y < image.height(); ++y) {
        rows.append(char(0));
        rows.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width());
    }
    // qCompress gives a zlib stream, as IDAT wants, after 4 bytes of length.
    appendChunk(png, "IDAT", qCompress(rows, 6).mid(4));
    appendChunk(png, "IEND", {});
    return png;
}

}  // namespace tavrin
