// Saving a capture of an indexed format as an 8-bit indexed picture: the
// pixels are the palette indices the target sent, the colour table is the
// palette it sent, all its entries (256, or 16 for indexed4) in their order. Opened in an editor, the picture shows the
// target's own colour numbers, so it can be changed and put back.
//
//   QString error;
//   if (!saveIndexedImage(frame, "screen.png", &error)) report(error);
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

#include "capture/raw_frame.h"
#include "serial/cancel_signal.h"

namespace tavrin {

// The frame as a QImage::Format_Indexed8 image of its size: pixel (x, y)
// is the index the target sent for it, colour-table entry i is palette
// entry i as an opaque qRgb(red, green, blue) (a fourth byte dropped). A
// null image when the frame is not whole or its format not indexed.
QImage indexedImage(const RawFrame& frame);

// Whether `path` ends in an extension saveIndexedImage writes (.png, .bmp;
// any case).
bool savesIndexed(const QString& path);

// Saves a whole frame as an 8-bit indexed PNG (colour type 3, a PLTE of every
// entry) or BMP (8 bits a pixel, a colour table of every entry), by the
// path's extension. Saving follows saveScreenImage's rules: a FIFO, device
// or socket, even through a symbolic link, is refused; the file is written
// through a temporary one and renamed into place; an existing file keeps
// its permissions and survives any failure; a triggered `cancel` changes
// nothing. On failure returns false with a sentence in `error`.
bool saveIndexedImage(const RawFrame& frame, const QString& path, QString* error, const CancelSignal* cancel = nullptr);

// The first half of saveIndexedImage: the file's bytes, ready for
// saveFileBytes; nullopt with `error` set when they cannot be made.
std::optional<QByteArray> encodeIndexedImage(const RawFrame& frame, const QString& path, QString* error);

}  // namespace tavrin
