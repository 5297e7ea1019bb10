// The JPEG frames a simulated camera sends: its picture encoded anew for
// each frame (with libjpeg, through the table of codecs/jpeg_functions.h),
// laid out as asked, and the ways a frame's bytes can be made wrong.
//
//   std::string reason;
//   std::vector<std::uint8_t> jpeg = encodeJpegFrame(picture, {.progressive = true}, &reason);
//   withEndMarkerInApp(jpeg);                  // still valid: FF D9 inside an APP segment
//   std::vector<std::uint8_t> frame = lengthPrefix(LengthPrefix::U32le, jpeg.size());
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/frame.h"
#include "link/target_profile.h"

namespace tavrin {

struct JpegFrameLayout {
    bool progressive = false;          // many scans, Huffman tables between them
    unsigned restartInterval = 0;      // a restart marker every this many MCUs; 0: none
    int quality = 90;
};

// `picture` as a JFIF JPEG; empty with `reason` set when libjpeg cannot be
// loaded or fails.
std::vector<std::uint8_t> encodeJpegFrame(const Frame& picture, const JpegFrameLayout& layout, std::string* reason);

// A trap, not a fault: an APP segment right after SOI whose data holds
// FF D9 (and FF D8): the JPEG stays whole and valid, and only a host that
// looks for the first FF D9 takes it for the end.
void withEndMarkerInApp(std::vector<std::uint8_t>& jpeg);
// A comment segment right after SOI whose length field says one byte more
// than it holds: the next marker is looked for one byte late, where there
// is none, so the segment lengths no longer chain.
void withBadSegmentLength(std::vector<std::uint8_t>& jpeg);
// Two bytes amid the first scan's entropy-coded data become a restart
// marker where none belongs: every segment still chains to EOI, but
// libjpeg warns of corrupt data. False when the JPEG has no scan data to
// change.
bool withCorruptScan(std::vector<std::uint8_t>& jpeg);

// The byte count `count` in the form `form` (nothing for None); only its
// low 16 bits for the 16-bit forms.
std::vector<std::uint8_t> lengthPrefix(LengthPrefix form, std::size_t count);

}  // namespace tavrin
