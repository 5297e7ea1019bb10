// The formats that are no more than a header and the rows, written here in
// one pass: 24-bit and indexed BMP, binary PPM and uncompressed TIFF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/frame.h"

namespace tavrin {

// A 24-bit BMP of the picture's colours: BITMAPFILEHEADER, BITMAPINFOHEADER
// (no compression, 96 dots an inch), then the rows bottom-up, each blue,
// green, red a pixel and padded to four bytes.
std::vector<std::uint8_t> encodeBmp(const Frame& image, std::string* reason = nullptr);

// An indexed BMP of an indexed frame (1 to 256 palette entries): the headers
// as encodeBmp's but for the bits a pixel (4 for 16 entries or fewer, else
// 8), 100 dots an inch, and the number of entries in "colours used" and
// "important colours"; the colour table (blue, green, red, 0 an entry,
// every entry in order); then the indices bottom-up, rows padded to four
// bytes with zeros. A 4-bit row holds the left pixel of each pair in its
// high nibble. Empty with `reason` set for a frame without such a palette.
std::vector<std::uint8_t> encodeIndexedBmp(const Frame& image, std::string* reason = nullptr);

// A binary PPM (P6): "P6\n<width> <height>\n255\n", then red, green, blue a
// pixel, top row first.
std::vector<std::uint8_t> encodePpm(const Frame& image, std::string* reason = nullptr);

// A baseline TIFF, little-endian, uncompressed: the header, one IFD
// (ImageWidth, ImageLength, BitsPerSample 8,8,8, Compression none,
// Photometric RGB, StripOffsets, SamplesPerPixel 3, RowsPerStrip, the whole
// picture in one strip, StripByteCounts, X and YResolution 96 an inch,
// PlanarConfiguration chunky, ResolutionUnit inch), the values that do not
// fit an entry, then red, green, blue a pixel, top row first.
std::vector<std::uint8_t> encodeTiff(const Frame& image, std::string* reason = nullptr);

}  // namespace tavrin
