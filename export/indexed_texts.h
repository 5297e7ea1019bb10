// Indexed saving's fixed texts. %1 is the file's path.
#pragma once

namespace tavrin::text {

inline constexpr char kIndexedNotWhole[] = "Only a whole capture can be saved with its palette: %1 was not written.";
inline constexpr char kIndexedFormats[] =
    "\"%1\" does not end in .png or .bmp: a picture that keeps the target's palette as its colour table is "
    "saved as PNG or BMP.";

}  // namespace tavrin::text
