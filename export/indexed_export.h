// Saving a capture of an indexed format as an 8-bit indexed picture: the
// pixels are the palette indices the target sent, the colour table is the
// palette it sent, all its entries (256, or 16 for indexed4) in their order.
// Opened in an editor, the picture shows the target's own colour numbers, so
// it can be changed and put back.
//
//   std::string error;
//   if (!saveIndexedImage(frame, "screen.png", &error)) report(error);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/frame.h"
#include "capture/raw_frame.h"
#include "serial/cancel_signal.h"

namespace tavrin {

// The frame as an indexed Frame of its size, rows top-down: indices[y *
// width + x] is the index the target sent for pixel (x, y), palette entry i
// is the target's palette entry i as red, green, blue (a fourth byte
// dropped), every entry of it, and rgb holds the colours they give. A null
// frame when the capture is not whole or its format not indexed.
Frame indexedImage(const RawFrame& frame);

// Whether `path` ends in an extension saveIndexedImage writes (.png, .bmp;
// any case).
bool savesIndexed(const std::string& path);

// Saves a whole frame as an 8-bit indexed PNG (colour type 3, a PLTE of every
// entry) or BMP (a colour table of every entry; 8 bits a pixel, or 4 where
// the palette has 16 entries or fewer), by the path's extension. Saving
// follows saveScreenImage's rules: a FIFO, device or socket, even through a
// symbolic link, is refused; the file is written through a temporary one
// and renamed into place; an existing file keeps its permissions and
// survives any failure; a triggered `cancel` changes nothing. On failure
// returns false with a sentence in `error`.
bool saveIndexedImage(const RawFrame& frame, const std::string& path, std::string* error,
                      const CancelSignal* cancel = nullptr);

// The first half of saveIndexedImage: the file's bytes, ready for
// saveFileBytes; nullopt with `error` set when they cannot be made.
std::optional<std::vector<std::uint8_t>> encodeIndexedImage(const RawFrame& frame, const std::string& path,
                                                            std::string* error);

}  // namespace tavrin
