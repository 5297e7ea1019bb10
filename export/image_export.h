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

#include "export/safe_file.h"
#include "serial/cancel_signal.h"

namespace tavrin {

// Saves `image` to `path` in the format the path's extension names (see
// export/image_formats.h: ".bmp" gives a 24-bit BMP, ".png" a PNG), written
// as saveFileBytes writes (export/safe_file.h): regular files and new names
// only, through a temporary file, the old file's permissions, owner and
// links kept, nothing changed when `cancel` is triggered in time. On
// failure returns false and sets `error` to a sentence that says why.
bool saveScreenImage(const QImage& image, const QString& path, QString* error, const CancelSignal* cancel = nullptr);

// The first half of saveScreenImage: `image` encoded in the format `path`
// names, ready for saveFileBytes. nullopt with `error` set when the name
// names no format Tavrin saves in, or the encoder failed.
std::optional<QByteArray> encodeScreenImage(const QImage& image, const QString& path, QString* error);

}  // namespace tavrin
