// The system's Save As and Open dialogs (GetSaveFileNameW,
// GetOpenFileNameW), modal over the window, in UTF-8 going in and out.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "dialog/main_dialog_view.h"

namespace tavrin::win32 {

// The dialog's type list: "label\0pattern;pattern\0...\0\0".
std::wstring filterList(const std::vector<FileFilter>& filters);
// "Target profiles (*.ini);;All Files (*)" as filters, the patterns taken
// from the parentheses.
std::vector<FileFilter> filtersFromText(const std::string& text);

// Never asks before replacing a file. The path chosen, or nullopt when the
// person cancelled (or the dialog failed).
std::optional<std::string> askSavePath(HWND owner, const SaveRequest& request);
std::optional<std::string> askOpenPath(HWND owner, const std::string& title, const std::vector<FileFilter>& filters,
                                       const std::string& folder);

}  // namespace tavrin::win32
