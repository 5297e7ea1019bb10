// What a run of frames (Port.frames()) says, as warnings of the logger
// "tavrin" and in the words of the error that ends it.
#pragma once

namespace tavrin::python::text {

// After a broken streaming frame's own words: %1 the number the next whole
// frame will have.
inline constexpr char kBrokenFrameSkipped[] = "Skipped: the next whole frame will be number %1.";
// After the last broken frame's words: %1 how many in a row.
inline constexpr char kTooManyBroken[] =
    "That is %1 frames in a row broken and none whole, so the frames stop: check that the profile's size and "
    "format are the target's, and that the line loses no bytes.";
// %1 (and %2) the numbers of the whole frames not kept, %3 how many wait.
inline constexpr char kFrameNotKept[] =
    "Frame %1 came whole but was not kept: the loop fell behind the target by more than the %3 frames that wait "
    "for it.";
inline constexpr char kFramesNotKept[] =
    "Frames %1 to %2 came whole but were not kept: the loop fell behind the target by more than the %3 frames that "
    "wait for it.";
// %1 how many warnings were not kept.
inline constexpr char kWarningsLeftOut[] = "%1 more warnings were left out while the loop fell behind.";

}  // namespace tavrin::python::text
