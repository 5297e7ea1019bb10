// Where the windows come up: the main window in the middle of the work area
// (the screen less the taskbar) of its monitor, a box in the middle of its
// owner, kept inside the owner's work area.
#pragma once

#include <windows.h>

namespace tavrin::win32 {

void centreOnWorkArea(HWND window);
void centreOverOwner(HWND window, HWND owner);

}  // namespace tavrin::win32
