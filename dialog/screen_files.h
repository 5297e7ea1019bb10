// The window's picture as files and text: quick-save names, the folder
// saved to last, and what the pixel inspector says about a pixel.
#pragma once

#include <chrono>
#include <string>

#include "capture/raw_frame.h"
#include "dialog/settings_store.h"

namespace tavrin {

using CaptureTime = std::chrono::system_clock::time_point;

// "tavrin-YYYYMMDD-HHMMSS.png", from the local time of the capture.
std::string quickSaveFileName(CaptureTime captured);
// "tavrin-YYYYMMDD-HHMMSS.mkv": the name a recording started at `started` is offered.
std::string recordingFileName(CaptureTime started);
// Candidate `attempt` of the quick-save names for `captured` in `folder`:
// the plain name first, then "-2", "-3"... before the extension. A quick
// save takes the first that names nothing yet, claimed atomically.
std::string quickSavePath(const std::string& folder, CaptureTime captured, int attempt);
// `path` as the system writes paths for people: backslashes on Windows.
std::string shownPath(const std::string& path);

// The folder the latest save went to, while it is one; else `fallback`.
std::string lastSaveFolder(const SettingsStore& settings, const std::string& fallback);
// Remembers the folder of a save (made absolute).
void rememberSaveFolder(SettingsStore& settings, const std::string& folder);
// The folder of `path` ("." for a bare name).
std::string folderOf(const std::string& path);

// What the target sent for the pixel at (x, y) of the picture, and the
// colour shown: "x 12, y 34: index 5, #1A2B3C" (indexed formats), "grey 128"
// (gray8), "bit 1" (mono1), the raw value in hex ("0xF81F" for rgb565le
// and rgb565be, "0xE3" for rgb332, "0x1A2B3C" for rgb888 and bgr888, the
// bytes in the order sent). Empty outside the frame or when it is incomplete,
// and for a JPEG, which sends no value a pixel (the window says the
// colour shown).
std::string describePixel(const RawFrame& frame, int x, int y);

}  // namespace tavrin
