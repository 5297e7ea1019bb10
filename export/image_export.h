// Writes the screen image to a file in the format its extension names, and
// other bytes under the same rules.
//
//   std::string error;
//   if (!saveScreenImage(frame, "shot.png", &error)) report(error);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/frame.h"
#include "export/safe_file.h"
#include "serial/cancel_signal.h"

namespace tavrin {

// Saves the colours of `image` (its `rgb`; indices, where it has them, are
// not used) to `path` in the format the path's extension names (see
// export/image_formats.h: ".bmp" gives a 24-bit BMP, ".png" a 24-bit PNG),
// written as saveFileBytes writes (export/safe_file.h): regular files and
// new names only, through a temporary file, the old file's permissions,
// owner and links kept, nothing changed when `cancel` is triggered in time.
// A JPEG target's frame (Frame::sentJpeg) saved as JPEG is the JPEG as it
// came, never encoded again.
// On failure returns false and sets `error` to a sentence that says why.
bool saveScreenImage(const Frame& image, const std::string& path, std::string* error,
                     const CancelSignal* cancel = nullptr);

// The first half of saveScreenImage: `image` encoded in the format `path`
// names, ready for saveFileBytes. nullopt with `error` set when the name
// names no format Tavrin saves in, or the encoder failed.
std::optional<std::vector<std::uint8_t>> encodeScreenImage(const Frame& image, const std::string& path,
                                                           std::string* error);

}  // namespace tavrin
