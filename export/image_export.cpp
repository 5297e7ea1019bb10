#include "export/image_export.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include "link/texts.h"

namespace tavrin {
namespace {

bool failWith(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

}  // namespace

bool saveScreenImage(const QImage& image, const QString& path, QString* error)
{
    if (image.isNull())
        return failWith(error, QString::fromLatin1(text::kNothingToSave));

    const QFileInfo info(path);
    const QByteArray format = info.suffix().toLower().toLatin1();
    if (format.isEmpty())
        return failWith(error, QStringLiteral("\"%1\" has no extension, so no image format is "
                                              "known for it. Add one, such as .bmp or .png.")
                                   .arg(info.fileName()));
    if (!QImageWriter::supportedImageFormats().contains(format))
        return failWith(error, QStringLiteral("No image writer handles the extension \".%1\". "
                                              "Use .bmp or .png.")
                                   .arg(QString::fromLatin1(format)));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failWith(error, QStringLiteral("Could not save %1: %2.").arg(path, file.errorString()));
    QImageWriter writer(&file, format);
    if (!writer.write(image)) {
        file.cancelWriting();
        return failWith(error, QStringLiteral("Could not save %1: %2.").arg(path, writer.errorString()));
    }
    if (!file.commit())
        return failWith(error, QStringLiteral("Could not save %1: %2.").arg(path, file.errorString()));
    return true;
}

}  // namespace tavrin
