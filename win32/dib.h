// A frame as a device-independent bitmap: 24 bits a pixel, blue, green,
// red, each row padded to four bytes, the bottom row first (as the
// clipboard's CF_DIB has it) or the top row first (for drawing).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "base/frame.h"

namespace tavrin::win32 {

struct Dib {
    BITMAPINFO info{};  // the header; no colour table at 24 bits
    std::vector<std::uint8_t> bits;
};

enum class RowOrder { TopDown, BottomUp };

Dib dibFromFrame(const Frame& frame, RowOrder order);

}  // namespace tavrin::win32
