// Target profiles as files and names. A profile file is an INI file whose
// [target] section holds the keys below; a key left out keeps the default
// target's value, so a file says only what differs:
//
//   [target]
//   name = lcd-320x240
//   size = 320x240
//   format = rgb565le
//   screen-request = 0x52
//   baud = 921600
//
// Keys: name, size (WxH), format, palette-format, screen-request,
// palette-request, sync (hex bytes, or none), rows (top-down, bottom-up),
// baud, line (8N1, 8E1, 8O1, 8N2). Blank lines and lines that begin with
// # or ; are comments.
//
// Named profiles are files NAME.ini in the user's folder
// (~/.config/tavrin/profiles, or $XDG_CONFIG_HOME/tavrin/profiles), then in
// the folders shipped with the program (share/tavrin/profiles beside the
// program's bin folder or build folder, or beside the Python module, then
// the system's data folders). A user's profile of the same name hides a
// shipped one.
//
// A profile has one name, the same wherever it is shown or taken. A named
// profile is called by its file's name: a name key that says otherwise is
// refused. A profile file given by its path is called by its name key, or
// else by its file's name. "vga" is always the built-in VGA target, which
// needs no file: no file named vga.ini is read as a named profile, and a
// file given by its path may take that name only when it describes the
// built-in target key for key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/target_profile.h"

namespace tavrin {

// Sets one key of `profile` from its text, checking it alone. False when the
// key is unknown or the value not allowed; `allowed` then says what is.
bool setProfileKey(TargetProfile& profile, std::string_view key, std::string_view value, std::string* allowed);

// The keys a profile knows, in the order a file lists them.
const std::vector<std::string_view>& profileKeys();

// A profile's keys checked together, after each was set: which key is
// wrong, with what value, and what is allowed. nullopt when all is well.
struct ProfileProblem {
    std::string key, value, allowed;
};
std::optional<ProfileProblem> checkProfile(const TargetProfile& profile);

// The words a refused key gets: `key "value" is not allowed: allowed`.
std::string refusal(std::string_view key, std::string_view value, std::string_view allowed);

// A profile from the text of a profile file (UTF-8, as read from the file);
// `fileName` names it in messages and gives the name when the file has no
// name key.
std::optional<TargetProfile> parseProfileText(std::string_view text, const std::string& fileName, std::string* error);
std::optional<TargetProfile> parseProfileText(std::span<const std::uint8_t> bytes, const std::string& fileName,
                                              std::string* error);
// A profile file given by its path, read once through one descriptor (a
// regular file of at most 64 KiB; anything else is refused). Its name is
// its name key, or else its file's name; "vga" only for the built-in target.
std::optional<TargetProfile> readProfileFile(const std::string& path, std::string* error);
// The name a profile file gives its profile when it has no name key: the
// file's name without its folder and last suffix ("boards/lcd.v2.ini" is
// "lcd.v2"), which is also the name it is found by among the named profiles.
std::string profileNameOf(std::string_view path);

// The text of a profile file for `profile`, every key written out, lines
// ending in "\n".
std::string profileText(const TargetProfile& profile);

// A name or a file: a text with a slash in it, or ending in .ini, is a file.
bool namesProfileFile(std::string_view nameOrFile);

// The folders named profiles are looked for in, the user's first.
std::string userProfileFolder();
std::vector<std::string> shippedProfileFolders();
// The shipped folders looked in before the system's data folders: by
// default those beside the running program. Code loaded into a program of
// another project (the Python module, in a Python interpreter) names the
// ones beside itself instead, before any profile is looked for.
void setOwnProfileFolders(const std::vector<std::string>& folders);

struct ProfileEntry {
    std::string name;      // what --profile takes: the file's name without .ini, and the profile's name
    std::string path;      // empty for the built-in target
    bool user = false;     // from the user's folder
    bool builtIn = false;  // the built-in VGA target, which needs no file
    std::optional<TargetProfile> profile;
    std::string error;   // when the file is no good profile
    std::string notice;  // something the person should know (the built-in's: builtInTargetNotice())
};
// Every named profile, by name, the built-in VGA target first; a user's
// hides a shipped one of its name.
std::vector<ProfileEntry> listProfiles();

// When the user's profile folder holds a vga.ini: that it is not used, and
// why (vga is always the built-in target). Empty otherwise.
std::string builtInTargetNotice();

// The profile `nameOrFile` names: a file, or a named profile. The error
// says which names there are when the name is unknown. For the built-in
// target, `notice`, when given, receives builtInTargetNotice().
std::optional<TargetProfile> findProfile(const std::string& nameOrFile, std::string* error,
                                         std::string* notice = nullptr);

}  // namespace tavrin
