// The bytes of one exchange exactly as they arrived: the screen's pixel
// bytes, then the palette (indexed formats), with the profile they were read
// by. A broken exchange keeps what did arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/target_profile.h"

namespace tavrin {

struct RawFrame {
    TargetProfile profile;
    std::vector<std::uint8_t> screen;   // profile.screenBytes(), in the order sent; zero where nothing arrived
    std::vector<std::uint8_t> palette;  // profile.paletteBytes() (none without a palette); zero where nothing arrived
    std::size_t screenArrived = 0;
    std::size_t paletteArrived = 0;

    explicit RawFrame(const TargetProfile& p = vgaTarget())
        : profile(p), screen(p.screenBytes()), palette(p.paletteBytes())
    {
    }
    bool complete() const { return screenArrived == screen.size() && paletteArrived == palette.size(); }
};

}  // namespace tavrin
