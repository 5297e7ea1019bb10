// Settings kept in one INI file of their own: "[section]" lines, then
// "name=value" lines, in UTF-8. A key "ports/lastOpened" is the name
// lastOpened in [ports]; a key without a slash is in [General]. The file is
// read at each look-up (two windows share it) and written whole, under its
// name only once every byte is down, at each change; lines it does not
// understand are kept as they were.
//
//   SettingsFile settings(userConfigFolder() + "/tavrin/tavrin.conf");
//   settings.setValue("ports/lastOpened", "COM9");
#pragma once

#include <string>

#include "dialog/settings_store.h"

namespace tavrin {

class SettingsFile final : public SettingsStore {
public:
    explicit SettingsFile(std::string path) : path_(std::move(path)) {}

    std::string value(const std::string& key) const override;
    bool contains(const std::string& key) const override;
    // Makes the file's folder when there is none yet.
    bool setValue(const std::string& key, const std::string& text, std::string* error = nullptr) override;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The settings file of the Windows window: %APPDATA%\tavrin\tavrin.conf
// (on Linux, the same name under the user's configuration folder).
std::string windowSettingsFilePath();

}  // namespace tavrin
