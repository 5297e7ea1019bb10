// Pictures the programs saved, read back for assertions through the export
// layer's readers (PNG, BMP, PPM/PGM, TIFF, JPEG), as tavrin::Frame.
//
//   const Frame saved = test::savedPicture(dir + "/shot.png");
//   EXPECT_TRUE(samePixels(saved, test::expectedImage(screen)));
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/frame.h"
#include "export/known_picture.h"

namespace tavrin::test {

inline std::vector<std::uint8_t> pictureBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The picture in `path`; a null frame when there is none, or it cannot be read.
inline Frame savedPicture(const std::string& path)
{
    std::string reason;
    std::optional<Frame> picture = readKnownPicture(pictureBytes(path), &reason);
    return picture ? std::move(*picture) : Frame();
}

// How many colours the colour table of the picture in `path` holds: a PNG
// of colour type 3 (its PLTE chunk's entries) or a BMP of 8 bits or fewer a
// pixel (its colours-used field, or all its bits allow). 0 for a picture
// of colours rather than palette indices, and for anything else.
inline int savedColourTable(const std::string& path)
{
    const std::vector<std::uint8_t> b = pictureBytes(path);
    auto be32 = [&](std::size_t at) {
        return int(std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 |
                   b[at + 3]);
    };
    if (b.size() > 41 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
        if (b[25] != 3)
            return 0;
        // The chunks after the signature: length, type, data, CRC.
        for (std::size_t at = 8; at + 8 <= b.size(); at += 12 + std::size_t(be32(at)))
            if (b[at + 4] == 'P' && b[at + 5] == 'L' && b[at + 6] == 'T' && b[at + 7] == 'E')
                return be32(at) / 3;
        return 0;
    }
    if (b.size() > 50 && b[0] == 'B' && b[1] == 'M') {
        const int bits = b[28] | b[29] << 8;
        if (bits > 8)
            return 0;
        const int used = int(b[46] | b[47] << 8 | b[48] << 16 | b[49] << 24);
        return used ? used : 1 << bits;
    }
    return 0;
}

// Whether `path` holds a picture of palette indices.
inline bool savedIndexed(const std::string& path)
{
    return savedColourTable(path) > 0;
}

}  // namespace tavrin::test
