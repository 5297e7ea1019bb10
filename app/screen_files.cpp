/*
 * Builds save names from the capture time, picks and stores the folder a save starts in, and words
 * a single pixel for display. The folder functions share one settings key, which is also looked up
 * in the earlier settings file, and each candidate folder is checked on disk before it is offered.
 * The naming functions only compose text and touch no file.
 */
#include "app/screen_files.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/window_settings.h"
#include "capture/frame_decoder.h"

namespace tavrin {
namespace {

constexpr char kLastSaveFolderKey[] = "Save/LastFolder";

// The folder saved to last. Earlier versions kept it in a settings file of
// its own: read from there once, when the window's settings have none yet,
// and kept in them from then on. The old file is never written.
QString rememberedSaveFolder()
{
    const QString key = QLatin1String(kLastSaveFolderKey);
    QSettings settings = windowSettings();
    // Once the key exists, even with an empty value, the earlier file is no longer consulted.
    if (settings.contains(key))
        return settings.value(key).toString();
    const QString earlierPath = earlierSaveFolderSettingsPath();
    if (!QFileInfo::exists(earlierPath))
        return {};
    const QString earlier = QSettings(earlierPath, QSettings::IniFormat).value(key).toString();
    // An empty result is not stored, so the next call looks in the earlier file again.
    if (!earlier.isEmpty())
        settings.setValue(key, earlier);
    return earlier;
}

}  // namespace

QString quickSaveFileName(const QDateTime& captured)
{
    // The parts in single quotes are literal text; without them letters such as "a" or "s" would
    // be read as date fields.
    return captured.toString(QStringLiteral("'tavrin-'yyyyMMdd-HHmmss'.png'"));
}

QString quickSavePath(const QString& folder, const QDateTime& captured, int attempt)
{
    const QDir dir(folder);
    const QString name = quickSaveFileName(captured);
    if (attempt <= 1)
        return dir.filePath(name);
    // The number goes before the extension: attempt 2 at 03:04:05 on 2 January 2025 gives
    // "tavrin-20250102-030405-2.png".
    return dir.filePath(QStringLiteral("%1-%2.png").arg(QFileInfo(name).completeBaseName()).arg(attempt));
}

QString lastSaveFolder()
{
    // The remembered folder may have been deleted or unmounted since, so it counts only while it
    // is a directory.
    const QString remembered = rememberedSaveFolder();
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

void rememberSaveFolder(const QString& folder)
{
    // Stored as an absolute path, so it means the same folder whatever directory the program
    // starts in next.
    windowSettings().setValue(QLatin1String(kLastSaveFolderKey), QDir(folder).absolutePath());
}

QString describePixel(const RawFrame& frame, int x, int y)
{
    const TargetProfile& p = frame.profile;
    // Must come before the reads below, which index the screen and palette bytes by x and y
    // without a check here.
    if (!frame.complete() || x < 0 || y < 0 || x >= p.width || y >= p.height)
        return {};
    const std::uint32_t raw = rawPixel(p, frame.screen.data(), x, y);
    const Rgb c = pixelColour(p, frame.screen.data(), frame.palette.data(), x, y);
    const QString colour = QString::asprintf("#%02X%02X%02X", c[0], c[1], c[2]);
    QString value;
    switch (p.format) {
    case PixelFormat::Indexed8:
    case PixelFormat::Indexed4: value = QStringLiteral("index %1").arg(raw); break;
    case PixelFormat::Mono1: value = QStringLiteral("bit %1").arg(raw); break;
    case PixelFormat::Gray8: value = QStringLiteral("grey %1").arg(raw); break;
    case PixelFormat::Rgb332: value = QString::asprintf("0x%02X", raw); break;
    case PixelFormat::Rgb565le:
    // Padded to the width of the format: a raw value of 0x1F reads "0x001F" here, but "0x1F" for
    // Rgb332.
    case PixelFormat::Rgb565be: value = QString::asprintf("0x%04X", raw); break;
    case PixelFormat::Rgb888:
    case PixelFormat::Bgr888: value = QString::asprintf("0x%06X", raw); break;
    }
    return QStringLiteral("x %1, y %2: %3, %4").arg(x).arg(y).arg(value, colour);
}

}  // namespace tavrin
