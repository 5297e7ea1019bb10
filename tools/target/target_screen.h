// What the simulated target shows: a screen's bytes in its profile's pixel
// format, and the palette in its palette format (indexed formats).
#pragma once

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/target_profile.h"

namespace tavrin {

struct TargetScreen {
    std::vector<std::uint8_t> screen;   // the profile's screenBytes(), rows in the order sent
    std::vector<std::uint8_t> palette;  // the profile's paletteBytes(); none without a palette
};

// A test card that a person recognises at a glance: colour bars, a title,
// a grid of every palette entry and red, green, blue and grey gradients,
// with a one-pixel white frame. For the default target it is drawn in the
// 256 palette entries, each used, with zero in each entry's unused byte;
// for any other profile the same card at its size, in its format.
TargetScreen makeTestScreen();
TargetScreen makeTestScreen(const TargetProfile& profile);

// A picture (any QImage) in the profile's format: fitted into its size
// (aspect kept, black borders), then for indexed8 reduced to 256 colours,
// for indexed4 to the 16 classic text-mode colours, for mono1 dithered to
// black and white, the others by their own bits.
TargetScreen screenFromImage(const QImage& image, const TargetProfile& profile);
// Any picture file the platform can read, as above. nullopt with `error`
// set when the file cannot be read.
std::optional<TargetScreen> screenFromImageFile(const std::string& path, std::string* error);
std::optional<TargetScreen> screenFromImageFile(const std::string& path, const TargetProfile& profile,
                                                std::string* error);

// The bytes of `picture` (exactly the profile's size, top row first) in the
// profile's pixel format and row order; an indexed format's pixels are the
// indices of `picture`, which must then be QImage::Format_Indexed8 with at
// most 2^bits colours, encoded as the palette. A mono1 pixel is 1 where its
// grey is 128 or more.
TargetScreen encodeScreen(const QImage& picture, const TargetProfile& profile);

}  // namespace tavrin
