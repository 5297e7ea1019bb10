// A picture of a target's screen: its colours, pixel by pixel, and, where
// the target sent palette indices, those indices and the palette too.
//
//   Frame frame(320, 240);            // black
//   frame.setPixel(0, 0, {255, 0, 0});
//   const std::uint8_t* top = frame.row(0);   // R, G, B, R, G, B, ...
//
// Rows run from the top of the picture down, whatever order the target
// sent them in; each row is width x 3 bytes, with no padding between rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tavrin {

using Rgb = std::array<std::uint8_t, 3>;  // red, green, blue

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width x height x 3 bytes
    // Where the target sent indices: one a pixel, each below palette.size().
    // Both empty otherwise. `rgb` always holds the colours they give.
    std::vector<std::uint8_t> indices;
    std::vector<Rgb> palette;
    // Where the target sent a JPEG: those bytes exactly, which a JPEG file
    // of the picture then is, never encoded again. Shared: copies of a
    // picture cost no copy of it. Whoever changes `rgb` drops it.
    std::shared_ptr<const std::vector<std::uint8_t>> sentJpeg;

    Frame() = default;
    // Black, with no indices. A width or height below 1 makes a null frame.
    Frame(int w, int h);

    bool isNull() const { return width <= 0 || height <= 0; }
    bool indexed() const { return !indices.empty(); }
    std::size_t pixelCount() const { return isNull() ? 0 : std::size_t(width) * std::size_t(height); }
    std::size_t rowBytes() const { return std::size_t(width) * 3; }

    std::uint8_t* row(int y) { return rgb.data() + std::size_t(y) * rowBytes(); }
    const std::uint8_t* row(int y) const { return rgb.data() + std::size_t(y) * rowBytes(); }
    Rgb pixel(int x, int y) const
    {
        const std::uint8_t* p = row(y) + std::size_t(x) * 3;
        return {p[0], p[1], p[2]};
    }
    void setPixel(int x, int y, Rgb colour)
    {
        std::uint8_t* p = row(y) + std::size_t(x) * 3;
        p[0] = colour[0];
        p[1] = colour[1];
        p[2] = colour[2];
    }
    // Every pixel has red, green and blue alike.
    bool allGrey() const;
};

// The same size and the same colour at every pixel (indices and palette
// are not compared: two targets may send one picture either way).
bool samePixels(const Frame& a, const Frame& b);

}  // namespace tavrin
