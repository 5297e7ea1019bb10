// Facts about a frame's palette that tell a target's builder whether the
// palette got to the host as meant: which entries the screen uses, whether
// the unused fourth byte of each entry is zero, which used entries are black.
#pragma once

#include <vector>

#include "capture/raw_frame.h"

namespace tavrin {

struct PaletteUse {
    std::vector<int> entriesUsed;       // by the screen bytes that arrived, ascending
    std::vector<int> nonZeroFourth;     // entries (of those that arrived) whose fourth byte is not 0
    std::vector<int> blackEntriesUsed;  // used entries whose blue, green and red are all 0
};

// Looks at what arrived of `frame`: the screen as far as it came, the
// palette's whole entries as far as they came. blackEntriesUsed is filled
// only when the palette is whole.
PaletteUse paletteUse(const RawFrame& frame);

}  // namespace tavrin
