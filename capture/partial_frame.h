// What arrived of a capture that broke off, as a picture, so the person at
// the target sees how far it came and what it looked like up to there.
//
//   QImage picture = decodePartialFrame(frame);
//
// Pixels whose bytes arrived show their colour when the palette came whole;
// without it (a broken screen is never followed by a palette request) they
// show their index as a grey: index 0 black, 255 white. Pixels that never
// came are striped: diagonal bands of magenta and black, 4 pixels wide,
// which no captured screen shows by accident across whole rows.
#pragma once

#include <QImage>
#include <QRgb>

#include "capture/raw_frame.h"

namespace tavrin {

inline constexpr QRgb kMissingStripe = qRgb(255, 0, 255);
inline constexpr QRgb kMissingGround = qRgb(0, 0, 0);
inline constexpr int kMissingStripeWidth = 4;

// The colour a pixel that never came gets at (x, y).
QRgb missingPixel(int x, int y);

// A 640 x 480 QImage::Format_RGB888 picture of what arrived of `frame`.
QImage decodePartialFrame(const RawFrame& frame);

}  // namespace tavrin
