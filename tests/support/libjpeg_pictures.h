// JPEGs made and read by libjpeg itself, linked directly, for the tests of
// what Tavrin makes of JPEG frames: they check its framing and the
// simulated target's frames against the library, not against Tavrin's own
// use of it.
//
//   std::vector<std::uint8_t> jpeg = test::libjpegEncode(picture, test::JpegLayout::Progressive);
//   test::LibjpegDecoded d = test::libjpegDecode(jpeg);   // d.warnings, d.width, ...
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/frame.h"

namespace tavrin::test {

enum class JpegLayout : std::uint8_t {
    Baseline,     // one scan, libjpeg's defaults
    Progressive,  // jpeg_simple_progression: many scans with tables between them
    Restarts,     // baseline with a restart marker after every MCU
};

// `picture` as a JPEG at `quality`; empty when libjpeg fails (which fails the test).
std::vector<std::uint8_t> libjpegEncode(const Frame& picture, JpegLayout layout, int quality = 90);

struct LibjpegDecoded {
    bool decoded = false;  // false: libjpeg stopped with an error, in `message`
    int width = 0, height = 0;
    long warnings = 0;     // corrupt data libjpeg passed over or filled in
    std::string message;   // libjpeg's words for its error or its last warning
    Frame picture;
};
LibjpegDecoded libjpegDecode(std::span<const std::uint8_t> jpeg);

// A picture with fine detail everywhere: its JPEG holds many FF bytes (so
// many stuffed FF 00) at a high quality.
Frame noisyPicture(int width, int height, std::uint32_t seed);

}  // namespace tavrin::test
