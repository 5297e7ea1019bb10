// What the target on the other end of the line is: its line rate and the
// screen it answers with. Everything that depends on the target's kind (frame
// size, pixel format, request bytes, line rate) reads it from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin {

struct TargetProfile {
    std::uint32_t baudRate;       // 8 data bits, no parity, 1 stop bit
    int width, height;            // pixels; one palette index byte each
    std::uint8_t screenRequest;   // answered by width * height index bytes, top row first
    std::uint8_t paletteRequest;  // answered by the palette
    int paletteEntries;           // entries of paletteEntryBytes: blue, green, red, unused
    std::size_t paletteEntryBytes;

    constexpr std::size_t screenBytes() const { return std::size_t(width) * std::size_t(height); }
    constexpr std::size_t paletteBytes() const { return std::size_t(paletteEntries) * paletteEntryBytes; }
    // Bytes a second on the wire: a start bit, 8 data bits and a stop bit a byte.
    constexpr double bytesPerSecond() const { return baudRate / 10.0; }
};

// The VGA target: 640 x 480 indices at 3,000,000 baud; "5" asks for the
// screen, "A" for the palette.
inline constexpr TargetProfile kVgaTarget{3000000, 640, 480, 0x35, 0x41, 256, 4};

}  // namespace tavrin
