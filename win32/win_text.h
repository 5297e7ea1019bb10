// Text across the Win32 boundary: UTF-8 inside the program, UTF-16 at every
// call into the system.
//
//   SetWindowTextW(hwnd, wide(text).c_str());
//   std::string typed = windowText(combo);
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tavrin::win32 {

std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view text);

// A window's whole text (a control's, a dialog's caption), as UTF-8.
std::string windowText(HWND hwnd);
void setWindowText(HWND hwnd, std::string_view utf8Text);

// How wide `text` is in `control`'s font, in pixels (0 when it cannot be told).
int textWidth(HWND control, std::wstring_view text);
// A combo box's list opened as wide as the widest of `texts` (and never
// narrower than the box).
void fitDroppedWidth(HWND combo, int widestText);

// The system's words for an error code (GetLastError()), without the
// full stop: "Access is denied".
std::string lastErrorText(DWORD code);

}  // namespace tavrin::win32
