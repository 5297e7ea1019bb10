// The bytes of one exchange exactly as they arrived: the screen's palette
// indices, then the palette. A broken exchange keeps what did arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/target_profile.h"

namespace tavrin {

struct RawFrame {
    std::vector<std::uint8_t> screen;   // profile.screenBytes(); zero where nothing arrived
    std::vector<std::uint8_t> palette;  // profile.paletteBytes(); zero where nothing arrived
    std::size_t screenArrived = 0;
    std::size_t paletteArrived = 0;

    explicit RawFrame(const TargetProfile& profile = kVgaTarget)
        : screen(profile.screenBytes()), palette(profile.paletteBytes())
    {
    }
    bool complete() const { return screenArrived == screen.size() && paletteArrived == palette.size(); }
};

}  // namespace tavrin
