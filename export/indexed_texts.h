// Indexed saving's fixed texts. %1 is the file's path.
#pragma once

namespace tavrin::text {

inline constexpr char kIndexedNotWhole[] = "Only a whole capture can be saved with its palette: %1 was not written.";
// %2 the frame's pixel format.
inline constexpr char kIndexedNoPalette[] =
    "A %2 frame has no palette, so it cannot be saved indexed: %1 was not written. Indexed pictures are made of "
    "indexed8 and indexed4 frames.";
inline constexpr char kIndexedFormats[] =
    "\"%1\" does not end in .png or .bmp: a picture that keeps the target's palette as its colour table is "
    "saved as PNG or BMP.";

}  // namespace tavrin::text
