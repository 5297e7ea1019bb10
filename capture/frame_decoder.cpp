#include "capture/frame_decoder.h"

#include <array>
#include <cstring>

#include "capture/screen_format.h"

namespace tavrin {

QImage decodeFrame(const std::uint8_t* screen, const std::uint8_t* palette)
{
    // The palette as the image stores a pixel (red, green, blue), so each
    // pixel is one table look-up and a 3-byte copy.
    std::array<std::array<std::uint8_t, 3>, kPaletteEntries> rgb;
    for (int i = 0; i < kPaletteEntries; ++i) {
        const std::uint8_t* entry = palette + i * kPaletteEntryBytes;
        rgb[i] = {entry[2], entry[1], entry[0]};
    }

    QImage image(kScreenWidth, kScreenHeight, QImage::Format_RGB888);
    if (image.isNull())
        return image;
    for (int y = 0; y < kScreenHeight; ++y) {
        const std::uint8_t* indices = screen + std::size_t(y) * kScreenWidth;
        std::uint8_t* out = image.scanLine(y);
        for (int x = 0; x < kScreenWidth; ++x, out += 3)
            std::memcpy(out, rgb[indices[x]].data(), 3);
    }
    return image;
}

}  // namespace tavrin
