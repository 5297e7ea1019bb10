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

// The system's words for an error code (GetLastError()), without the
// full stop: "Access is denied".
std::string lastErrorText(DWORD code);

}  // namespace tavrin::win32
