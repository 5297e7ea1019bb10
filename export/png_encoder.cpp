#include "export/png_encoder.h"

#include <QtEndian>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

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

QByteArray startPng(const QImage& image, char colourType)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, std::uint32_t(image.width()));
    appendBigEndian(header, std::uint32_t(image.height()));
    header.append(char(8));     // bits a sample
    header.append(colourType);  // 2: red, green, blue; 3: palette
    header.append(3, char(0));  // deflate, adaptive filtering, not interlaced
    appendChunk(png, "IHDR", header);
    return png;
}

// The filters of PNG, each predicting a byte from its left neighbour a (a
// pixel back), the byte above b and the one above-left c.
std::uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filters one row of `n` bytes (`bpp` a pixel) with filter `type` into `out`.
void filterRow(int type, const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t bpp,
               std::uint8_t* out)
{
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int b = above[i];
        const int c = i >= bpp ? above[i - bpp] : 0;
        int predicted = 0;
        switch (type) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = paeth(a, b, c); break;
        default: break;
        }
        out[i] = std::uint8_t(row[i] - predicted);
    }
}

}  // namespace

QByteArray encodeRgbPng(const QImage& image)
{
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    QByteArray png = startPng(rgb, 2);

    // Each row with the filter whose output has the smallest sum of
    // magnitudes (as signed bytes): the usual guess at what deflate packs best.
    const std::size_t n = std::size_t(rgb.width()) * 3;
    std::vector<std::uint8_t> zeros(n, 0), trial(n), best(n);
    QByteArray rows;
    rows.reserve(qsizetype(rgb.height()) * qsizetype(n + 1));
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = rgb.constScanLine(y);
        const auto* above = y > 0 ? rgb.constScanLine(y - 1) : zeros.data();
        int bestType = 0;
        std::uint64_t bestCost = UINT64_MAX;
        for (int type = 0; type <= 4; ++type) {
            filterRow(type, row, above, n, 3, trial.data());
            std::uint64_t cost = 0;
            for (const std::uint8_t v : trial)
                cost += std::uint64_t(std::abs(int(std::int8_t(v))));
            if (cost < bestCost) {
                bestCost = cost;
                bestType = type;
                best.swap(trial);
            }
        }
        rows.append(char(bestType));
        rows.append(reinterpret_cast<const char*>(best.data()), qsizetype(n));
    }
    appendChunk(png, "IDAT", qCompress(rows, 6).mid(4));
    appendChunk(png, "IEND", {});
    return png;
}

QByteArray encodeIndexedPng(const QImage& image)
{
    QByteArray png = startPng(image, 3);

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
