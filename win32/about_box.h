// The About box (template 100): modal, owned by the main window and in the
// middle of it; OK, Enter, Esc or its close box end it.
#pragma once

#include <windows.h>

namespace tavrin::win32 {

void showAboutBox(HINSTANCE instance, HWND owner);

}  // namespace tavrin::win32
