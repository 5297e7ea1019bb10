// Capture files: the bytes of one exchange exactly as they arrived, so a
// capture can be looked at byte by byte, turned into a picture later, or
// served again by the simulated target.
//
// The layout is the wire's: the screen's bytes in the order they were sent
// (for the default target the 307,200 palette indices, top row first), then
// the palette's bytes (the default's 1,024: 256 entries of blue, green, red,
// unused). No header, no padding, and no sync marker: a whole capture of the
// default target is exactly 308,224 bytes. The file does not say which
// profile made it: whoever reads it names that profile. A JPEG target's
// capture file is its JPEG, exactly as it came (no sync marker, no length).
// A capture that broke off is kept as far as it came, in the same order, so
// its size tells where it stopped; it is never padded to look whole.
//
//   std::string error;
//   saveRawFrame(frame, "shot.raw", &error);
//   std::optional<RawFrame> again = loadRawFrame("shot.raw", profile, &error);
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "capture/raw_frame.h"
#include "serial/cancel_signal.h"

namespace tavrin {

// The size of a whole capture file of `profile`.
inline std::size_t rawFileBytes(const TargetProfile& profile)
{
    return profile.screenBytes() + profile.paletteBytes();
}

// Writes the bytes that arrived: the screen's as far as they came, then,
// when the screen is whole, the palette's as far as they came. Saving
// follows saveFileBytes (regular files only, through a temporary file).
// Fails without writing when nothing arrived.
bool saveRawFrame(const RawFrame& frame, const std::string& path, std::string* error,
                  const CancelSignal* cancel = nullptr);

// Reads a whole capture file made with `profile`. A file of any other size,
// or that is no regular file (a FIFO, a device), is refused with the reason
// in `error`.
std::optional<RawFrame> loadRawFrame(const std::string& path, const TargetProfile& profile, std::string* error);

}  // namespace tavrin
