// Known-good pictures and masks as files hold them: the formats they are
// read in, told by their first bytes, never by guessing (a reader that
// merely accepts the bytes, an icon reader given a TGA, would read a picture
// that is not there), and a BMP's row order.
#pragma once

#include <QByteArray>

namespace tavrin {

// Why a file is refused when knownPictureFormat() names no format.
inline constexpr char kNotAKnownPicture[] = "it is not a PNG, BMP, PPM, PGM, TIFF or JPEG picture";

// "png", "bmp", "pgm", "ppm", "tiff" or "jpeg", as Qt's readers are named;
// nullptr for anything else.
const char* knownPictureFormat(const QByteArray& bytes);

// A BMP whose rows go top-down says so with a negative height. Qt's reader
// refuses those, so the height is turned positive (the rows then read as
// bottom-up): true when it was, and the picture must be turned over after
// reading.
bool turnTopDownBmp(QByteArray& bytes);

}  // namespace tavrin
