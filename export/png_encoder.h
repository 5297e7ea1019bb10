// PNG files written here rather than by Qt's image writer, which looks
// through every image plug-in before it writes anything, and which stores an
// indexed image whose colour table happens to be the grey ramp (entry i =
// grey i) as a greyscale PNG, without a colour table.
#pragma once

#include <QByteArray>
#include <QImage>

namespace tavrin {

// `image` in QImage::Format_Indexed8 with 1 to 256 colours, every one opaque.
// The file: signature, IHDR (8-bit, colour type 3), PLTE with the colour
// table in order, one IDAT (each row unfiltered), IEND.
QByteArray encodeIndexedPng(const QImage& image);

// `image` as a 24-bit truecolour PNG (colour type 2): signature, IHDR, one
// IDAT with each row filtered as suits it best (none, sub, up, average or
// Paeth, by the smallest sum of magnitudes), IEND. Any format is taken; an
// alpha channel is dropped.
QByteArray encodeRgbPng(const QImage& image);

}  // namespace tavrin
