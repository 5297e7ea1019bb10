// Frames with known content, and helpers to compare what was captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/frame.h"
#include "capture/screen_format.h"
#include "tools/target/target_screen.h"

namespace tavrin::test {

// Success when both pictures have the same size and the same colour at every
// pixel; else their sizes, or how many pixels differ and the first of them.
inline ::testing::AssertionResult samePicture(const Frame& got, const Frame& want)
{
    if (got.width != want.width || got.height != want.height)
        return ::testing::AssertionFailure() << "the picture is " << got.width << " x " << got.height << ", not "
                                             << want.width << " x " << want.height;
    std::size_t differing = 0;
    int firstX = -1, firstY = -1;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x)
            if (got.pixel(x, y) != want.pixel(x, y) && differing++ == 0) {
                firstX = x;
                firstY = y;
            }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    const Rgb g = got.pixel(firstX, firstY), w = want.pixel(firstX, firstY);
    return ::testing::AssertionFailure() << differing << " pixels differ; the first at (" << firstX << ", " << firstY
                                         << "): " << int(g[0]) << "," << int(g[1]) << "," << int(g[2]) << " not "
                                         << int(w[0]) << "," << int(w[1]) << "," << int(w[2]);
}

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
inline Frame expectedImage(const TargetScreen& t)
{
    Frame image(kScreenWidth, kScreenHeight);
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            const std::uint8_t* e = &t.palette[t.screen[std::size_t(y) * kScreenWidth + x] * 4u];
            image.setPixel(x, y, {e[2], e[1], e[0]});
        }
    return image;
}

// What the host must show for `t` served by a target of `p`: each pixel's
// bits taken out and widened the slow way, one setPixel() at a time, written
// apart from the decoder it checks.
inline Frame expectedImage(const TargetProfile& p, const TargetScreen& t)
{
    auto rgb = [](int r, int g, int b) { return Rgb{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)}; };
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
        case PaletteFormat::Bgr: return rgb(e[2], e[1], e[0]);
        case PaletteFormat::Rgb: return rgb(e[0], e[1], e[2]);
        case PaletteFormat::Rgb565le: {
            const unsigned v = e[0] | unsigned(e[1]) << 8;
            return rgb(widen(v >> 11, 5), widen((v >> 5) & 63, 6), widen(v & 31, 5));
        }
        }
        return rgb(0, 0, 0);
    };
    Frame image(p.width, p.height);
    const std::size_t rowBytes = (std::size_t(p.width) * std::size_t(p.bitsPerPixel()) + 7) / 8;
    for (int row = 0; row < p.height; ++row) {
        const std::uint8_t* in = t.screen.data() + std::size_t(row) * rowBytes;
        const int y = p.rows == RowOrder::TopDown ? row : p.height - 1 - row;
        for (int x = 0; x < p.width; ++x) {
            Rgb c{0, 0, 0};
            switch (p.format) {
            case PixelFormat::Indexed8: c = paletteColour(in[x]); break;
            case PixelFormat::Indexed4: c = paletteColour(x % 2 ? in[x / 2] % 16 : in[x / 2] / 16); break;
            case PixelFormat::Mono1: c = (in[x / 8] >> (7 - x % 8)) % 2 ? rgb(255, 255, 255) : rgb(0, 0, 0); break;
            case PixelFormat::Gray8: c = rgb(in[x], in[x], in[x]); break;
            case PixelFormat::Rgb332:
                c = rgb(widen(in[x] / 32, 3), widen(in[x] / 4 % 8, 3), widen(in[x] % 4, 2));
                break;
            case PixelFormat::Rgb565le:
            case PixelFormat::Rgb565be: {
                const std::uint8_t* b = in + 2 * x;
                const unsigned v = p.format == PixelFormat::Rgb565le ? b[0] + 256u * b[1] : b[1] + 256u * b[0];
                c = rgb(widen(v >> 11, 5), widen((v >> 5) & 63, 6), widen(v & 31, 5));
                break;
            }
            case PixelFormat::Rgb888: c = rgb(in[3 * x], in[3 * x + 1], in[3 * x + 2]); break;
            case PixelFormat::Bgr888: c = rgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]); break;
            case PixelFormat::Jpeg: break;  // (no raw pixels)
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
