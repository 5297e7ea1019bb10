#include "capture/palette_use.h"

#include <array>

namespace tavrin {

PaletteUse paletteUse(const RawFrame& frame)
{
    const TargetProfile& p = kVgaTarget;
    std::array<bool, 256> used{};
    for (std::size_t i = 0; i < frame.screenArrived; ++i)
        used[frame.screen[i]] = true;

    PaletteUse use;
    const std::size_t wholeEntries = frame.paletteArrived / p.paletteEntryBytes;
    for (int e = 0; e < p.paletteEntries; ++e) {
        const std::uint8_t* entry = frame.palette.data() + std::size_t(e) * p.paletteEntryBytes;
        if (used[std::size_t(e)])
            use.entriesUsed.push_back(e);
        if (std::size_t(e) < wholeEntries && entry[3] != 0)
            use.nonZeroFourth.push_back(e);
        if (used[std::size_t(e)] && frame.paletteArrived == frame.palette.size() && entry[0] == 0 && entry[1] == 0 &&
            entry[2] == 0)
            use.blackEntriesUsed.push_back(e);
    }
    return use;
}

}  // namespace tavrin
