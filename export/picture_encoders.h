// The exact picture formats, encoded here in one pass: a 24-bit picture
// needs no more than a header and its rows, and Qt's image writer would
// first look through every image plug-in installed (tens of milliseconds
// of a capture that takes about one second on the wire).
#pragma once

#include <QByteArray>
#include <QImage>

namespace tavrin {

// A 24-bit BMP: BITMAPFILEHEADER, BITMAPINFOHEADER (no compression, 96 dots
// an inch), then the rows bottom-up, each blue, green, red a pixel and
// padded to four bytes. Any image format is taken; alpha is dropped.
QByteArray encodeBmp(const QImage& image);

// A binary PPM (P6): "P6 width height 255", then red, green, blue a pixel,
// top row first.
QByteArray encodePpm(const QImage& image);

}  // namespace tavrin
