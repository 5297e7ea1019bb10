// Writes the screen image to a file in the format its extension names.
#pragma once

#include <QImage>
#include <QString>

namespace tavrin {

// Saves `image` to `path` through the image writer that claims the path's
// extension (".bmp" gives a 24-bit BMP, ".png" a PNG). The file is written
// to a temporary file in the same folder and renamed over `path` only when
// complete, so an existing file survives any failure. On failure returns
// false and sets `error` to a sentence that says why.
bool saveScreenImage(const QImage& image, const QString& path, QString* error);

}  // namespace tavrin
