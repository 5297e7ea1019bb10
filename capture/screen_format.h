// The screen-dump protocol of the VGA target, as constants for the code that
// handles its frames. The host sends one request byte; the target answers
// with raw bytes: no header, no length, no checksum. The values come from
// the target's profile (link/target_profile.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/target_profile.h"

namespace tavrin {

inline constexpr int kScreenWidth = kVgaTarget.width;
inline constexpr int kScreenHeight = kVgaTarget.height;
inline constexpr std::size_t kScreenBytes = kVgaTarget.screenBytes();  // 307,200

inline constexpr int kPaletteEntries = kVgaTarget.paletteEntries;
inline constexpr std::size_t kPaletteEntryBytes = kVgaTarget.paletteEntryBytes;  // blue, green, red, unused
inline constexpr std::size_t kPaletteBytes = kVgaTarget.paletteBytes();          // 1,024

// "5": answered by the screen, one palette index per pixel, the top row
// first, each row left to right.
inline constexpr std::uint8_t kScreenRequest = kVgaTarget.screenRequest;
// "A": answered by the palette, 256 entries of blue, green, red, unused.
inline constexpr std::uint8_t kPaletteRequest = kVgaTarget.paletteRequest;

}  // namespace tavrin
