// Saving's fixed texts. %1 is the file's path, %2 the reason.
#pragma once

namespace tavrin::text {

inline constexpr char kSaveComplete[] = "Save to file complete.";
inline constexpr char kNothingToSave[] = "There is no captured screen to save yet: press \"Get VGA Screen\" first.";
inline constexpr char kNoExtension[] =
    "\"%1\" has no extension, so no image format is known for it. Add one, such as .bmp or .png.";
// %1 the extension, %2 kPictureFormats.
inline constexpr char kNotAPictureFormat[] =
    "Tavrin does not save pictures as \".%1\": that format would not keep every pixel of the capture, or no "
    "writer for it is installed. Use %2.";
// %1 the exact formats, %2 the others.
inline constexpr char kPictureFormats[] = "%1 (every pixel kept), or %2 (smaller, not exact)";
inline constexpr char kCouldNotSave[] = "Could not save %1: %2.";
// A file that was to take the first free name in a folder, before it had one.
inline constexpr char kCouldNotSaveNew[] = "Could not save a new file in %1: %2.";
inline constexpr char kNotARegularFile[] =
    "Could not save %1: it is %2, not a regular file, and is left alone. Choose another name.";
inline constexpr char kOldFileNotPutBack[] = " The old file could not be put back.";
inline constexpr char kCannotWrite[] = "Cannot write %1: %2.";
// %1 what it is instead ("a named pipe (FIFO)").
inline constexpr char kIsNotAFile[] = "it is %1, not a regular file";
inline constexpr char kSaveInterrupted[] = "Saving %1 was interrupted; the file was left as it was.";

}  // namespace tavrin::text
