// Turns a screen's bytes, in any of the profile's pixel formats, and its
// palette into a 24-bit picture.
//
//   Frame picture = decodeFrame(profile, screen, palette);
//
// Each format is decoded in one pass over the bytes, a table look-up or a
// few bit operations a pixel. Channels narrower than 8 bits are widened by
// repeating their high bits, so the darkest value stays 0 and the brightest
// becomes 255: a 5-bit v becomes (v << 3) | (v >> 2), a 6-bit v
// (v << 2) | (v >> 4), a 3-bit v (v << 5) | (v << 2) | (v >> 1), a 2-bit v
// v * 85.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/frame.h"
#include "capture/raw_frame.h"
#include "link/target_profile.h"

namespace tavrin {

constexpr std::uint8_t widen5(unsigned v)
{
    return std::uint8_t((v << 3) | (v >> 2));
}
constexpr std::uint8_t widen6(unsigned v)
{
    return std::uint8_t((v << 2) | (v >> 4));
}
constexpr std::uint8_t widen3(unsigned v)
{
    return std::uint8_t((v << 5) | (v << 2) | (v >> 1));
}
constexpr std::uint8_t widen2(unsigned v)
{
    return std::uint8_t(v * 85);
}

// A width x height frame whose pixel (x, y), with y = 0 at the top
// whatever order the rows were sent in, has the colour that the screen's
// bytes for it give. For an indexed format the frame also carries the
// index sent for each pixel (`indices`, top-down like the colours) and
// every palette entry's colour (`palette`: 256 entries, 16 for indexed4),
// so the picture can be saved with the target's own colour numbers.
// `screen` holds profile.screenBytes() bytes; `palette`
// profile.paletteBytes() (ignored without a palette). Every byte value is
// valid.
Frame decodeFrame(const TargetProfile& profile, const std::uint8_t* screen, const std::uint8_t* palette);
// Rows `first` to `first + count - 1` as sent (row 0 the first on the wire)
// into `frame`, which has the profile's size (Frame(width, height)): for
// decoding a frame row by row while it arrives. For an indexed format
// their indices too (`indices` made the frame's size on first use) and
// the palette's colours.
void decodeRows(const TargetProfile& profile, const std::uint8_t* screen, const std::uint8_t* palette, Frame& frame,
                int first, int count);
// The default target's frame: 640 x 480 indices, a blue, green, red, unused palette.
Frame decodeFrame(const std::uint8_t* screen, const std::uint8_t* palette);
// A whole frame by its own profile. A JPEG frame is decoded strictly
// (decodeJpegFrame); one that cannot be gives a null frame, and the reason
// in `why` where asked.
Frame decodeFrame(const RawFrame& frame);
Frame decodeFrame(const RawFrame& frame, std::string* why);

// The colours of an indexed format's palette, entry by entry.
std::vector<Rgb> decodePalette(const TargetProfile& profile, const std::uint8_t* palette);

// Where pixel (x, y) of the picture (y = 0 at the top) is in the screen's
// bytes: the byte its bits begin in.
std::size_t pixelOffset(const TargetProfile& profile, int x, int y);
// The value the target sent for pixel (x, y): the palette index, the grey
// level, the 1-bit value, the 8-, 16- or 24-bit colour word (rgb888 and
// bgr888 as the three bytes in the order sent, first byte highest).
std::uint32_t rawPixel(const TargetProfile& profile, const std::uint8_t* screen, int x, int y);
// The colour pixel (x, y) is shown in, as decodeFrame() shows it.
Rgb pixelColour(const TargetProfile& profile, const std::uint8_t* screen, const std::uint8_t* palette, int x, int y);

}  // namespace tavrin
