#include "app/window_settings.h"

#include <QDir>
#include <QFileInfo>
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

std::string QtSettingsStore::value(const std::string& key) const
{
    const QString name = QString::fromStdString(key);
    QSettings settings = windowSettings();
    if (settings.contains(name))
        return settings.value(name).toString().toStdString();
    // The folder saved to last: earlier versions kept it in a settings file
    // of its own. Read from there once, when the window's settings have none
    // yet, and kept in them from then on. The old file is never written.
    if (key != kLastSaveFolderKey)
        return {};
    const QString earlierPath = earlierSaveFolderSettingsPath();
    if (!QFileInfo::exists(earlierPath))
        return {};
    const QString earlier = QSettings(earlierPath, QSettings::IniFormat).value(name).toString();
    if (!earlier.isEmpty())
        settings.setValue(name, earlier);
    return earlier.toStdString();
}

bool QtSettingsStore::contains(const std::string& key) const
{
    return windowSettings().contains(QString::fromStdString(key));
}

bool QtSettingsStore::setValue(const std::string& key, const std::string& text, std::string* error)
{
    QSettings settings = windowSettings();
    settings.setValue(QString::fromStdString(key), QString::fromStdString(text));
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    if (error)
        *error = "Could not write " + windowSettingsPath().toStdString() + ".";
    return false;
}

std::string picturesOrHomeFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures.toStdString();
    return QDir::homePath().toStdString();
}

QString earlierSaveFolderSettingsPath()
{
    return QDir::cleanPath(configFolder() + QStringLiteral("/Local AppWizard-Generated Applications/tavrin.conf"));
}

}  // namespace tavrin
