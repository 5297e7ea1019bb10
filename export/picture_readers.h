// One reader a format, behind export/known_picture.h: each takes a whole
// file's bytes and gives the picture's size (`headerOnly`: without reading
// the pixels) or the whole picture in a Frame's colours. nullopt with a
// clause for the user in `reason` (as readKnownPicture describes).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/frame.h"

namespace tavrin {

// With `headerOnly` the frame has its width and height and no pixels.
using PictureReader = std::optional<Frame> (*)(std::span<const std::uint8_t> bytes, bool headerOnly,
                                               std::string* reason);

// BMP: BITMAPCOREHEADER and BITMAPINFOHEADER and its later versions;
// 1, 4, 8, 24 and 32 bits a pixel uncompressed, 16 and 32 with bit fields;
// rows bottom-up or (a negative height) top-down.
std::optional<Frame> readBmp(std::span<const std::uint8_t> bytes, bool headerOnly, std::string* reason);
// PPM and PGM, plain (P3, P2) and binary (P6, P5), up to 65535 a sample.
std::optional<Frame> readNetpbm(std::span<const std::uint8_t> bytes, bool headerOnly, std::string* reason);
std::optional<Frame> readPng(std::span<const std::uint8_t> bytes, bool headerOnly, std::string* reason);
std::optional<Frame> readJpeg(std::span<const std::uint8_t> bytes, bool headerOnly, std::string* reason);
std::optional<Frame> readTiff(std::span<const std::uint8_t> bytes, bool headerOnly, std::string* reason);

}  // namespace tavrin
