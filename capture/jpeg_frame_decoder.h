// A JPEG frame decoded into a picture with libjpeg, strictly: a frame that
// libjpeg decodes only with a warning (corrupt data it skips or fills in,
// data that ends early) is refused, never shown or saved as if whole.
//
//   std::string why;
//   std::optional<Frame> picture = decodeJpegFrame(bytes, &why);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/frame.h"

namespace tavrin {

// The picture the JPEG `bytes` hold, in 24-bit colour (a greyscale JPEG
// too). nullopt with libjpeg's words (or why libjpeg could not be loaded)
// in `why`.
std::optional<Frame> decodeJpegFrame(std::span<const std::uint8_t> bytes, std::string* why);

}  // namespace tavrin
