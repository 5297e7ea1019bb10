// Turns a screen of palette indices and its palette into a 24-bit image.
#pragma once

#include <QImage>

#include <cstdint>

namespace tavrin {

// Returns a 640 x 480 image in QImage::Format_RGB888 in which pixel (x, y)
// has the colour of palette entry screen[y * 640 + x]. `screen` holds
// kScreenBytes bytes, `palette` kPaletteBytes (blue, green, red, unused per
// entry). Every byte value is a valid index.
QImage decodeFrame(const std::uint8_t* screen, const std::uint8_t* palette);

}  // namespace tavrin
