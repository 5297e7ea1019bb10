// JPEG files, written through libjpeg: smaller than the exact formats, but
// not exact.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/frame.h"

namespace tavrin {

// The quality pictures are saved at: asked for knowingly, so as little lost
// as JPEG allows while still being JPEG.
inline constexpr int kJpegQuality = 95;

// The picture's colours as a baseline JFIF JPEG at kJpegQuality. Empty with
// `reason` set when libjpeg fails.
std::vector<std::uint8_t> encodeJpeg(const Frame& image, std::string* reason = nullptr);

}  // namespace tavrin
