// The target's screen-dump protocol. The host sends one request byte; the
// target answers with raw bytes: no header, no length, no checksum.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr std::size_t kScreenBytes = std::size_t(kScreenWidth) * kScreenHeight;  // 307,200

inline constexpr int kPaletteEntries = 256;
inline constexpr std::size_t kPaletteEntryBytes = 4;  // blue, green, red, unused
inline constexpr std::size_t kPaletteBytes = kPaletteEntries * kPaletteEntryBytes;  // 1,024

// "5": answered by the screen, one palette index per pixel, the top row
// first, each row left to right.
inline constexpr std::uint8_t kScreenRequest = 0x35;
// "A": answered by the palette, 256 entries of blue, green, red, unused.
inline constexpr std::uint8_t kPaletteRequest = 0x41;

}  // namespace tavrin
