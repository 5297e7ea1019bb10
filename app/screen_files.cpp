#include "app/screen_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "capture/screen_format.h"

namespace tavrin {
namespace {

constexpr char kLastSaveFolderKey[] = "Save/LastFolder";

}  // namespace

QString quickSaveFileName(const QDateTime& captured)
{
    return captured.toString(QStringLiteral("'tavrin-'yyyyMMdd-HHmmss'.png'"));
}

QString quickSavePath(const QString& folder, const QDateTime& captured, int attempt)
{
    const QDir dir(folder);
    const QString name = quickSaveFileName(captured);
    if (attempt <= 1)
        return dir.filePath(name);
    return dir.filePath(QStringLiteral("%1-%2.png").arg(QFileInfo(name).completeBaseName()).arg(attempt));
}

QString lastSaveFolder()
{
    const QString remembered = QSettings().value(QLatin1String(kLastSaveFolderKey)).toString();
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

void rememberSaveFolder(const QString& folder)
{
    QSettings().setValue(QLatin1String(kLastSaveFolderKey), QDir(folder).absolutePath());
}

QString describePixel(const RawFrame& frame, int x, int y)
{
    if (!frame.complete() || x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight)
        return {};
    const int index = frame.screen[std::size_t(y) * kScreenWidth + std::size_t(x)];
    const std::uint8_t* entry = frame.palette.data() + std::size_t(index) * kPaletteEntryBytes;
    const QString colour = QString::asprintf("#%02X%02X%02X", entry[2], entry[1], entry[0]);
    return QStringLiteral("x %1, y %2: index %3, %4").arg(x).arg(y).arg(index).arg(colour);
}

}  // namespace tavrin
