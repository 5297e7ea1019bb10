// The picture formats a capture is saved in: those that keep every pixel of
// the frame exactly (BMP, PNG, PPM, TIFF), and JPEG, smaller but not exact,
// for those who ask for it. Formats that would change the picture without
// a word (an icon shrinks it to 256 x 256, PBM makes it black and white,
// GIF and XPM cut it to a palette) are refused.
//
// The format comes from the file name's extension alone; every encoder is
// part of Tavrin (BMP, PPM and TIFF written here, PNG through libpng, JPEG
// through libjpeg), so no format depends on what else is installed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/frame.h"

namespace tavrin {

struct PictureFormat {
    const char* suffix;  // lower case, as the file name ends: "png"
    const char* name;    // the format's own name: "png", "tiff", "jpeg"
    bool exact;          // every pixel kept
    // The file's bytes for the colours of a picture (its `rgb`); empty with
    // the reason in `reason` when the encoder failed.
    std::vector<std::uint8_t> (*encode)(const Frame& image, std::string* reason);
};

// The format a file name's extension names (any letter case), or nullptr
// when Tavrin does not save in it.
const PictureFormat* pictureFormatFor(const std::string& fileName);

// Why a file name cannot become a picture, in a sentence for the user:
// no extension, or one Tavrin does not save in. Empty when it can.
std::string pictureFormatProblem(const std::string& fileName);

// The extensions Tavrin saves in, for help texts: ".png, .bmp, ...".
std::string pictureFormatList();

}  // namespace tavrin
