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

}  // namespace tavrin::test
