// PNG files, written through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/frame.h"

namespace tavrin {

// An indexed frame (1 to 256 palette entries) as an 8-bit palette PNG:
// IHDR (bit depth 8, colour type 3), PLTE holding the palette in order,
// every entry, even where the palette is a grey ramp, rows unfiltered.
// Empty with `reason` set for a frame without indices, or when libpng fails.
std::vector<std::uint8_t> encodeIndexedPng(const Frame& image, std::string* reason = nullptr);

// The picture's colours as a 24-bit truecolour PNG (colour type 2), each row
// filtered as libpng finds best. Empty with `reason` set when libpng fails.
std::vector<std::uint8_t> encodeRgbPng(const Frame& image, std::string* reason = nullptr);

}  // namespace tavrin
