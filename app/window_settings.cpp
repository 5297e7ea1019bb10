#include "app/window_settings.h"

#include <QDir>
#include <QStandardPaths>

namespace tavrin {
namespace {

// The user's configuration folder, as the profiles' folder is found.
QString configFolder()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : config;
}

}  // namespace

QString windowSettingsPath()
{
    return QDir::cleanPath(configFolder() + QStringLiteral("/tavrin/tavrin.conf"));
}

QSettings windowSettings()
{
    // Named by its path, not by an organisation and an application name: a
    // name that Qt turns into a path changes with whatever program or test
    // set them.
    return QSettings(windowSettingsPath(), QSettings::IniFormat);
}

QString earlierSaveFolderSettingsPath()
{
    return QDir::cleanPath(configFolder() + QStringLiteral("/Local AppWizard-Generated Applications/tavrin.conf"));
}

}  // namespace tavrin
