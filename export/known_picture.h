// Known-good pictures and masks as files hold them: the formats they are
// read in, told by their first bytes, never by guessing (a reader that
// merely accepts the bytes, an icon reader given a TGA, would read a picture
// that is not there), and read into a Frame: PNG through libpng, JPEG
// through libjpeg, TIFF through libtiff, BMP (either row order) and the
// PPM/PGM family here.
//
//   std::string reason;
//   std::optional<PictureSize> size = knownPictureSize(bytes, &reason);   // the header only
//   std::optional<Frame> golden = readKnownPicture(bytes, &reason);
//   if (!golden) report("... cannot be used: " + reason);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/frame.h"

namespace tavrin {

// Why a file is refused when knownPictureFormat() names no format.
inline constexpr char kNotAKnownPicture[] = "it is not a PNG, BMP, PPM, PGM, TIFF or JPEG picture";

// "png", "bmp", "pgm", "ppm", "tiff" or "jpeg", by the first bytes;
// nullptr for anything else.
const char* knownPictureFormat(std::span<const std::uint8_t> bytes);

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

// The size the picture's header gives, without reading its pixels, so a
// picture of the wrong size can be called that before anything else. The
// reasons are those of readKnownPicture.
std::optional<PictureSize> knownPictureSize(std::span<const std::uint8_t> bytes, std::string* reason);

// The picture's colours, top row first (a BMP stored top-down is read as
// well as one stored bottom-up); an alpha channel is dropped, grey is made
// red, green and blue alike, samples of other depths scaled to 8 bits (a
// BMP's 5- or 6-bit channels widened as the frame decoder widens a
// target's). The frame has no indices, whatever the file held. nullopt
// with `reason` set to a clause for the user, to follow "cannot be used: ":
//   - kNotAKnownPicture for an unknown format;
//   - "it is cut short (1,000 of the 4,054 bytes its header promises)" for a
//     BMP, PPM or PGM whose pixels end early (rows missing would otherwise
//     read as black, which in a mask leaves them out without a word);
//   - "it is not a PNG picture that can be read (<what is wrong>)" for
//     anything else wrong, with the format's name: a PNG, JPEG or TIFF cut
//     short too ("the file ends before the picture does"), and a picture
//     of more than 64 Mi pixels.
std::optional<Frame> readKnownPicture(std::span<const std::uint8_t> bytes, std::string* reason);

// Why this machine cannot read the picture's format at all: its library
// (libpng, libjpeg, libtiff) is not installed or cannot be loaded. Empty
// when it can, or when the format needs no library. A fault of the
// machine, not of the file.
std::string pictureLibraryProblem(std::span<const std::uint8_t> bytes);

}  // namespace tavrin
