// What arrived of a capture that broke off, as a picture, so the person at
// the target sees how far it came and what it looked like up to there.
//
//   Frame picture = decodePartialFrame(frame);
//
// Pixels whose bytes arrived show their colour when the palette came whole
// (or the format has none); without it (a broken screen is never followed
// by a palette request) an indexed pixel shows its index as a grey: index 0
// black, the highest white. Pixels that never came are striped: diagonal
// bands of magenta and black, 4 pixels wide, which no captured screen shows
// by accident across whole rows.
#pragma once

#include <cstddef>

#include "base/frame.h"
#include "capture/raw_frame.h"

namespace tavrin {

inline constexpr Rgb kMissingStripe{255, 0, 255};
inline constexpr Rgb kMissingGround{0, 0, 0};
inline constexpr int kMissingStripeWidth = 4;

// The colour a pixel that never came gets at (x, y).
Rgb missingPixel(int x, int y);

// A picture (the frame's size) of what arrived of `frame`. It carries
// indices and palette (as decodeFrame() gives them) only when the frame
// came whole: a picture with stripes or grey levels shows no indices.
Frame decodePartialFrame(const RawFrame& frame);

// Where the screen's bytes broke off after `arrived` of them: the row as
// sent (0 the first row on the wire) and the first pixel of it that is not
// whole.
struct BrokeOffAt {
    int wireRow;
    int column;
};
BrokeOffAt brokeOffAt(const TargetProfile& profile, std::size_t arrived);

}  // namespace tavrin
