// The default target's frame as constants: the VGA target's 640 x 480
// palette indices and 256-entry palette of blue, green, red, unused
// (link/target_profile.h). Code that serves any target reads its profile
// instead; these name the default where only it is meant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/target_profile.h"

namespace tavrin {

inline constexpr int kScreenWidth = kVgaWidth;
inline constexpr int kScreenHeight = kVgaHeight;
inline constexpr std::size_t kScreenBytes = std::size_t(kVgaWidth) * kVgaHeight;  // 307,200

inline constexpr int kPaletteEntries = 256;
inline constexpr std::size_t kPaletteEntryBytes = 4;                                // blue, green, red, unused
inline constexpr std::size_t kPaletteBytes = kPaletteEntries * kPaletteEntryBytes;  // 1,024

// "5": answered by the screen, one palette index per pixel, the top row
// first, each row left to right.
inline constexpr std::uint8_t kScreenRequest = kVgaScreenRequest;
// "A": answered by the palette, 256 entries of blue, green, red, unused.
inline constexpr std::uint8_t kPaletteRequest = kVgaPaletteRequest;

}  // namespace tavrin
