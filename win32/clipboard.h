// The picture onto the clipboard, as a device-independent bitmap (CF_DIB),
// which every Windows program that pastes pictures takes.
#pragma once

#include <windows.h>

#include <string>

#include "base/frame.h"

namespace tavrin::win32 {

// False, with the system's reason in `error`, when the clipboard could not
// be had or the memory not allocated.
bool copyFrameToClipboard(HWND owner, const Frame& frame, std::string* error);

}  // namespace tavrin::win32
