// Frames with known content, and helpers to compare what was captured.
#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

#include "capture/screen_format.h"
#include "tools/target/target_screen.h"

namespace tavrin::test {

// A screen in which every byte value appears many times, in every column
// position and next to every other kind of byte (the tty's special
// characters 0x03, 0x0A, 0x0D, 0x11, 0x13, 0x7F and 0xFF among them), and a
// palette whose entries all differ and whose unused byte is junk.
inline TargetScreen everyByteScreen()
{
    TargetScreen t{std::vector<std::uint8_t>(kScreenBytes), std::vector<std::uint8_t>(kPaletteBytes)};
    for (std::size_t i = 0; i < kScreenBytes; ++i)
        t.screen[i] = std::uint8_t((i * 7 + i / kScreenWidth * 13) & 0xFF);
    for (int e = 0; e < kPaletteEntries; ++e) {
        t.palette[e * 4 + 0] = std::uint8_t(e);
        t.palette[e * 4 + 1] = std::uint8_t(255 - e);
        t.palette[e * 4 + 2] = std::uint8_t(e * 37);
        t.palette[e * 4 + 3] = std::uint8_t(0x5A ^ e);
    }
    return t;
}

// What the host must show for `t`, computed pixel by pixel the slow way.
inline QImage expectedImage(const TargetScreen& t)
{
    QImage image(kScreenWidth, kScreenHeight, QImage::Format_RGB888);
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            const std::uint8_t* e = &t.palette[t.screen[std::size_t(y) * kScreenWidth + x] * 4u];
            image.setPixel(x, y, qRgb(e[2], e[1], e[0]));
        }
    return image;
}

// What the host must show for `t` served by a target of `p`: each pixel's
// bits taken out and widened the slow way, one setPixel() at a time, written
// apart from the decoder it checks.
inline QImage expectedImage(const TargetProfile& p, const TargetScreen& t)
{
    auto widen = [](unsigned v, int bits) {
        // The high bits repeated until 8 are filled.
        unsigned out = 0;
        for (int filled = 0; filled < 8; filled += bits)
            out = (out << bits) | v;
        const int total = ((8 + bits - 1) / bits) * bits;
        return int(out >> (total - 8));
    };
    auto paletteColour = [&](unsigned index) {
        const std::size_t size = p.paletteEntryBytes();
        const std::uint8_t* e = t.palette.data() + index * size;
        switch (p.paletteFormat) {
        case PaletteFormat::Bgrx:
        case PaletteFormat::Bgr: return qRgb(e[2], e[1], e[0]);
        case PaletteFormat::Rgb: return qRgb(e[0], e[1], e[2]);
        case PaletteFormat::Rgb565le: {
            const unsigned v = e[0] | unsigned(e[1]) << 8;
            return qRgb(widen(v >> 11, 5), widen((v >> 5) & 63, 6), widen(v & 31, 5));
        }
        }
        return qRgb(0, 0, 0);
    };
    QImage image(p.width, p.height, QImage::Format_RGB888);
    const std::size_t rowBytes = (std::size_t(p.width) * std::size_t(p.bitsPerPixel()) + 7) / 8;
    for (int row = 0; row < p.height; ++row) {
        const std::uint8_t* in = t.screen.data() + std::size_t(row) * rowBytes;
        const int y = p.rows == RowOrder::TopDown ? row : p.height - 1 - row;
        for (int x = 0; x < p.width; ++x) {
            QRgb c = 0;
            switch (p.format) {
            case PixelFormat::Indexed8: c = paletteColour(in[x]); break;
            case PixelFormat::Indexed4: c = paletteColour(x % 2 ? in[x / 2] % 16 : in[x / 2] / 16); break;
            case PixelFormat::Mono1: c = (in[x / 8] >> (7 - x % 8)) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0); break;
            case PixelFormat::Gray8: c = qRgb(in[x], in[x], in[x]); break;
            case PixelFormat::Rgb332:
                c = qRgb(widen(in[x] / 32, 3), widen(in[x] / 4 % 8, 3), widen(in[x] % 4, 2));
                break;
            case PixelFormat::Rgb565le:
            case PixelFormat::Rgb565be: {
                const std::uint8_t* b = in + 2 * x;
                const unsigned v = p.format == PixelFormat::Rgb565le ? b[0] + 256u * b[1] : b[1] + 256u * b[0];
                c = qRgb(widen(v >> 11, 5), widen((v >> 5) & 63, 6), widen(v & 31, 5));
                break;
            }
            case PixelFormat::Rgb888: c = qRgb(in[3 * x], in[3 * x + 1], in[3 * x + 2]); break;
            case PixelFormat::Bgr888: c = qRgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]); break;
            }
            image.setPixel(x, y, c);
        }
    }
    return image;
}

// Bytes for a frame of `p` in which every byte value appears, in every
// position of a pixel, and a palette whose entries all differ.
inline TargetScreen everyByteScreen(const TargetProfile& p)
{
    TargetScreen t{std::vector<std::uint8_t>(p.screenBytes()), std::vector<std::uint8_t>(p.paletteBytes())};
    for (std::size_t i = 0; i < t.screen.size(); ++i)
        t.screen[i] = std::uint8_t((i * 7 + i / 253 * 13) & 0xFF);
    for (std::size_t i = 0; i < t.palette.size(); ++i)
        t.palette[i] = std::uint8_t((i * 37 + 11) & 0xFF);
    return t;
}

}  // namespace tavrin::test
