// Writes the screen image to a file in the format its extension names, and
// other bytes under the same rules.
//
//   QString error;
//   if (!saveScreenImage(image, "shot.png", &error)) report(error);
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

#include "serial/cancel_signal.h"

namespace tavrin {

// Saves `image` to `path` through the image writer that claims the path's
// extension (".bmp" gives a 24-bit BMP, ".png" a PNG).
//  - Only a regular file or a new name is written: a FIFO, a device or a
//    socket, directly or through a symbolic link, is refused and left alone.
//    A link to a regular file is followed, and stays a link.
//  - The picture goes to a temporary file in the same folder, renamed over
//    the file only when complete, so an existing file survives any failure;
//    where the folder takes no new file but the file itself is writable, the
//    file is written in place, and its old bytes put back if that fails. An existing file keeps its permissions.
//  - When `cancel` is triggered before the file is complete, nothing changes.
// On failure returns false and sets `error` to a sentence that says why,
// with the system's reason ("No space left on device").
bool saveScreenImage(const QImage& image, const QString& path, QString* error, const CancelSignal* cancel = nullptr);

// The first half of saveScreenImage: `image` encoded in the format `path`
// names, ready for saveFileBytes. nullopt with `error` set when the name
// names no format Tavrin saves in, or the encoder failed.
std::optional<QByteArray> encodeScreenImage(const QImage& image, const QString& path, QString* error);

// Writes bytes already encoded (a picture, a capture file) to `path` under
// the same rules as saveScreenImage: regular files and new names only,
// through a temporary file, permissions kept, nothing changed when `cancel`
// is triggered before the file is complete.
bool saveFileBytes(const QByteArray& bytes, const QString& path, QString* error, const CancelSignal* cancel = nullptr);

}  // namespace tavrin
