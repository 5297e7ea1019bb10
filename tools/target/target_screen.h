// What the simulated target shows: a screen's bytes in its profile's pixel
// format, and the palette in its palette format (indexed formats).
#pragma once

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/frame.h"
#include "link/target_profile.h"

namespace tavrin {

struct TargetScreen {
    // The profile's screenBytes(), rows in the order sent; for a JPEG
    // target one JPEG of `picture` (or, replayed, the JPEG as it came).
    std::vector<std::uint8_t> screen;
    std::vector<std::uint8_t> palette;  // the profile's paletteBytes(); none without a palette
    // A JPEG target's picture, encoded anew for each frame it sends, with
    // the frame's number on it. Null: `screen` is sent as it is.
    Frame picture;
};

// The size a JPEG target whose profile gives none shows its picture at.
inline constexpr int kJpegTargetWidth = 320, kJpegTargetHeight = 240;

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
// For a JPEG target, `picture` (of any size) as its picture and a JPEG of it.
TargetScreen encodeScreen(const QImage& picture, const TargetProfile& profile);

// The frame's number, white on black, in the top left corner of `picture`
// (inside its one-pixel frame, as much of it as fits): each frame a target
// sends looks different from the one before.
void markFrameNumber(Frame& picture, std::size_t number);

}  // namespace tavrin
