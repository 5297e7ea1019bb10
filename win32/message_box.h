// The window's message boxes: OK, the warning icon, and the program's file
// name without its extension as the title ("tavrin"), as every message of
// the window has always been shown.
#pragma once

#include <windows.h>

#include <string>

namespace tavrin::win32 {

// "tavrin" for C:\...\tavrin.exe.
std::wstring programName();
void showMessageBox(HWND owner, const std::string& text);
// The same box with the information icon (--help, --version).
void showInformationBox(HWND owner, const std::string& text);

}  // namespace tavrin::win32
