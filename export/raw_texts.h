// The capture file's fixed texts. %1 is the file's path.
#pragma once

namespace tavrin::text {

inline constexpr char kRawNothingArrived[] = "No byte arrived, so %1 was not written.";
// %2 the file's size, %3 the size a capture file has, %4 what it holds
// (kRawHolds or kRawHoldsScreen), %5 the profile's name.
inline constexpr char kRawWrongSize[] = "%1 holds %2 bytes, not a capture file: one holds exactly %3 (%4, by the "
                                        "profile %5).";
inline constexpr char kRawHolds[] = "the %1 screen bytes, then the %2 palette bytes";
inline constexpr char kRawHoldsScreen[] = "the %1 screen bytes";
inline constexpr char kRawCannotRead[] = "Cannot read %1: %2.";
// A JPEG target's capture file is the JPEG: %2 its size, %3 the most one may
// hold, %4 the profile's name.
inline constexpr char kRawJpegTooLarge[] = "%1 holds more than %3 bytes, the most a frame of the profile %4 may hold "
                                           "(max-bytes).";
inline constexpr char kRawJpegEmpty[] = "%1 is empty, so it holds no JPEG.";
// %2 what is wrong with it.
inline constexpr char kRawNoWholeJpeg[] = "%1 is no whole JPEG: %2.";

}  // namespace tavrin::text
