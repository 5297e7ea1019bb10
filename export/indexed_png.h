// An 8-bit palette PNG, written here rather than by the image writer: Qt's
// PNG writer stores an indexed image whose colour table happens to be the
// grey ramp (entry i = grey i) as a greyscale PNG, without a colour table.
// This one always writes colour type 3 with every entry of the table.
#pragma once

#include <QByteArray>
#include <QImage>

namespace tavrin {

// `image` in QImage::Format_Indexed8 with 1 to 256 colours, every one opaque.
// The file: signature, IHDR (8-bit, colour type 3), PLTE with the colour
// table in order, one IDAT (each row unfiltered), IEND.
QByteArray encodeIndexedPng(const QImage& image);

}  // namespace tavrin
