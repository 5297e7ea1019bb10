// The targets a window offers in its target chooser, and the one it
// remembers: the named profiles (the user's and those shipped), a profile
// given on the command line or opened from a file, and "Open profile
// file..." last.
//
//   TargetChoice first = initialTarget(settings, commandLineTarget);
//   std::vector<TargetItem> items = targetItems(first, &extra);   // fill the chooser
//   ... after a successful open:  rememberTarget(settings, current);
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dialog/settings_store.h"
#include "link/target_profile.h"

namespace tavrin {

// A target and where it came from: a profile's name, a file's path, or
// nothing for one made on the command line from target options.
struct TargetChoice {
    TargetProfile profile = vgaTarget();
    std::string source = kVgaTargetName;  // what --profile takes; empty: options only
    std::string label = kVgaTargetName;   // what the chooser shows
};

// One line of the target chooser.
struct TargetItem {
    enum class Kind {
        Named,     // a named profile: choosing it reads it again
        Extra,     // the command line's target or a file's: chosen as it is
        OpenFile,  // "Open profile file...": asks for a file
    };
    Kind kind = Kind::Named;
    std::string label;   // the target's label (TargetChoice::label)
    std::string source;  // the profile's name or file; empty for OpenFile
    std::string tip;     // what the target is, and where its file is
    std::string text;    // what the line shows: the label, and where a file's target comes from
};

// The lines of the chooser with `current` among them, and the line to show
// chosen (`*chosen`). `extra` is the command line's or a file's target that
// is listed too; a `current` of that kind becomes the new extra.
std::vector<TargetItem> targetItems(const TargetChoice& current, std::optional<TargetChoice>& extra,
                                    std::size_t* chosen);
// The chooser's own tooltip: what the current target is and where it came from.
std::string targetTip(const TargetChoice& current);

// What choosing `item` gives: the named profile read again, the extra
// target as it is. nullopt with the reason in `error` for a profile that
// can no longer be read (and for OpenFile, which needs a file).
std::optional<TargetChoice> chooseTargetItem(const TargetItem& item, const std::optional<TargetChoice>& extra,
                                             std::string* error);
// The target in the profile file at `path` (UTF-8), shown by its name.
std::optional<TargetChoice> targetFromFile(const std::string& path, std::string* error);

// The target to start with: the command line's, else the one last
// remembered (while it can still be read), else the default.
TargetChoice initialTarget(const SettingsStore& settings, const std::optional<TargetChoice>& commandLine);
// Remembers `current` for the next start (not one made of command-line
// options, which has no name to find it by).
void rememberTarget(SettingsStore& settings, const TargetChoice& current);

}  // namespace tavrin
