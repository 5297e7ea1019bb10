// Paths held as UTF-8 text, turned into the system's own form only where a
// file is opened (on Windows UTF-16, never the ANSI code page), and the
// folders the system keeps the user's settings and shared data in.
//
//   std::filesystem::path p = pathFromUtf8(name);   // to open, list or stat
//   std::string text = utf8FromPath(entry.path());  // back to text, '/' between folders
//   cleanPath("/usr/bin/../share//tavrin/")         // "/usr/share/tavrin"
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

std::filesystem::path pathFromUtf8(std::string_view utf8);
// The path as UTF-8 text, with '/' between its parts on every system.
std::string utf8FromPath(const std::filesystem::path& path);

// The path without doubled or trailing slashes and without "." and ".."
// steps that can go ("a/b/../c" is "a/c"; ".." above the root is dropped,
// above a relative start kept). On Windows a backslash counts as a slash and
// comes out as one. Purely textual: no link is followed.
std::string cleanPath(std::string_view path);

// The folder for the user's settings: $XDG_CONFIG_HOME, else $HOME/.config
// on Linux; %APPDATA% on Windows. Empty where none can be told.
std::string userConfigFolder();
// The folders shared data is found in, the user's first: $XDG_DATA_HOME (else
// $HOME/.local/share), then each of $XDG_DATA_DIRS (else /usr/local/share
// and /usr/share) on Linux; %LOCALAPPDATA%, then %PROGRAMDATA% on Windows.
std::vector<std::string> dataFolders();

}  // namespace tavrin
