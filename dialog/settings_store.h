// What a window remembers between starts (the port and the target opened
// last, the folder saved to last), by key: "ports/lastOpened" is the key
// lastOpened in the section [ports] of an INI file. The Linux window keeps
// them with Qt's settings, the Windows window in a SettingsFile.
#pragma once

#include <string>

namespace tavrin {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The text kept under `key`; empty when none is.
    virtual std::string value(const std::string& key) const = 0;
    virtual bool contains(const std::string& key) const = 0;
    // Keeps `text` under `key`. False, with the reason in `error`, when it
    // could not be kept.
    virtual bool setValue(const std::string& key, const std::string& text, std::string* error = nullptr) = 0;
};

// Keys the windows use.
inline constexpr char kLastPortKey[] = "ports/lastOpened";
inline constexpr char kLastTargetKey[] = "targets/lastOpened";
inline constexpr char kLastSaveFolderKey[] = "Save/LastFolder";

}  // namespace tavrin
