// What the simulated target shows: a screen of palette indices and its palette.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavrin {

struct TargetScreen {
    std::vector<std::uint8_t> screen;   // kScreenBytes palette indices, top row first
    std::vector<std::uint8_t> palette;  // kPaletteBytes: blue, green, red, unused
};

// A test card that a person recognises at a glance and that uses every one of
// the 256 palette entries: colour bars, a title, a 16 x 16 grid of every entry
// and red, green, blue and grey gradients. The unused fourth palette byte
// carries junk, as a careless target might send.
TargetScreen makeTestScreen();

// Any picture the platform can read, fitted into 640 x 480 (aspect kept,
// black borders) and reduced to 256 colours. nullopt with `error` set when
// the file cannot be read.
std::optional<TargetScreen> screenFromImageFile(const QString& path, QString* error);

}  // namespace tavrin
