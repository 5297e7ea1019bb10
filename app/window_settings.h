// What the window remembers between starts (the port and the target opened
// last, the folder saved to last) lives in one settings file:
// ~/.config/tavrin/tavrin.conf, or $XDG_CONFIG_HOME/tavrin/tavrin.conf.
//
//   QSettings settings = windowSettings();
//   settings.setValue(QStringLiteral("ports/lastOpened"), name);
#pragma once

#include <QSettings>
#include <QString>

#include "dialog/settings_store.h"

namespace tavrin {

// The settings file's path.
QString windowSettingsPath();
// The window's settings, read from and written to that file.
QSettings windowSettings();

// The window's settings as its logic keeps them: each look-up reads the
// file named now (a test's configuration folder is its own).
class QtSettingsStore final : public SettingsStore {
public:
    std::string value(const std::string& key) const override;
    bool contains(const std::string& key) const override;
    bool setValue(const std::string& key, const std::string& text, std::string* error = nullptr) override;
};

// The folder a first Save As opens in: the user's pictures folder, else
// the home folder.
std::string picturesOrHomeFolder();

// Where earlier versions kept the folder saved to last, in a settings file
// of its own. It is only ever read: its value is moved into the window's
// settings the first time they have none (lastSaveFolder does that).
QString earlierSaveFolderSettingsPath();

}  // namespace tavrin
