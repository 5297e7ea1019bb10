#include "capture/palette_use.h"

#include <vector>

#include "capture/frame_decoder.h"

namespace tavrin {

PaletteUse paletteUse(const RawFrame& frame)
{
    const TargetProfile& p = frame.profile;
    PaletteUse use;
    if (!p.indexed())
        return use;
    const int entries = p.paletteEntries();
    std::vector<bool> used(std::size_t(entries), false);
    // Only whole pixels count: a pixel's bits begin in the byte pixelOffset names.
    const int bits = p.bitsPerPixel();
    const std::size_t rowBytes = p.rowBytes();
    for (std::size_t i = 0; i < frame.screenArrived; ++i) {
        const std::uint8_t b = frame.screen[i];
        if (bits == 8) {
            used[b] = true;
            continue;
        }
        // indexed4: the left pixel in the high nibble; an odd width leaves
        // the last byte's low nibble unused.
        used[b >> 4] = true;
        const bool lastOfOddRow = p.width % 2 && i % rowBytes == rowBytes - 1;
        if (!lastOfOddRow)
            used[b & 0x0F] = true;
    }

    const std::size_t size = p.paletteEntryBytes();
    const std::size_t wholeEntries = frame.paletteArrived / size;
    const bool paletteWhole = frame.paletteArrived == frame.palette.size();
    const std::vector<Rgb> colours = decodePalette(p, frame.palette.data());
    for (int e = 0; e < entries; ++e) {
        const std::uint8_t* entry = frame.palette.data() + std::size_t(e) * size;
        if (used[std::size_t(e)])
            use.entriesUsed.push_back(e);
        if (p.paletteFormat == PaletteFormat::Bgrx && std::size_t(e) < wholeEntries && entry[3] != 0)
            use.nonZeroFourth.push_back(e);
        if (used[std::size_t(e)] && paletteWhole && colours[std::size_t(e)] == Rgb{0, 0, 0})
            use.blackEntriesUsed.push_back(e);
    }
    return use;
}

}  // namespace tavrin
