// The capture file's fixed texts. %1 is the file's path.
#pragma once

namespace tavrin::text {

inline constexpr char kRawNothingArrived[] = "No byte arrived, so %1 was not written.";
// %2 the file's size, %3 the size a capture file has.
inline constexpr char kRawWrongSize[] =
    "%1 holds %2 bytes, not a capture file: one holds exactly %3 (the %4 screen bytes, then the %5 palette "
    "bytes).";
inline constexpr char kRawCannotRead[] = "Cannot read %1: %2.";

}  // namespace tavrin::text
