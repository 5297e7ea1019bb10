#include "tools/capture/expectation.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonArray>

#include <cstdlib>
#include <limits>

#include "export/compare_refusals.h"
#include "export/image_export.h"
#include "export/known_picture.h"
#include "export/safe_file.h"
#include "link/target_profile.h"
#include "serial/port_error.h"

namespace tavrin {
namespace {

// The size a BMP's header promises, for an uncompressed BMP: Qt reads one
// cut short as if the missing rows were black, which in a mask would leave
// them out without a word. 0 where the header says nothing plain.
qint64 bmpBytesDue(const QByteArray& b)
{
    auto u32 = [&](int at) {
        return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16 |
               quint32(quint8(b[at + 3])) << 24;
    };
    if (b.size() < 34 || !b.startsWith("BM"))
        return 0;
    const quint32 offset = u32(10), width = u32(18), compression = u32(30);
    const qint64 height = std::abs(qint64(qint32(u32(22))));
    const int bits = quint8(b[28]) | quint8(b[29]) << 8;
    if (compression != 0 && compression != 3)  // run-length coded: its length is its own
        return 0;
    const qint64 stride = (qint64(width) * bits + 31) / 32 * 4;
    return qint64(offset) + stride * height;
}

// Reads `path` by descriptor as a picture in one of the formats above,
// which must be `frame` in size: the size is read from the header first, so
// a huge picture is called what it is, not unreadable.
std::optional<QImage> readPicture(const QString& path, const char* option, QSize frame, QString* error)
{
    auto fail = [&](const QString& reason) -> std::optional<QImage> {
        *error = QStringLiteral("%1 \"%2\" cannot be used: %3").arg(QLatin1String(option), path, reason);
        return std::nullopt;
    };
    QString reason;
    QByteArray bytes;
    if (std::optional<QByteArray> read = readRegularFile(path, kLargestExpectedFile, &reason))
        bytes = std::move(*read);
    else
        return fail(reason);
    if (bytes.size() > kLargestExpectedFile)
        return fail(QStringLiteral("it is larger than %1 MiB").arg(kLargestExpectedFile >> 20));
    const char* format = knownPictureFormat(bytes);
    if (!format)
        return fail(QString::fromLatin1(kNotAKnownPicture));
    const bool topDown = turnTopDownBmp(bytes);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    if (!size.isValid())
        return fail(QStringLiteral("it is not a %1 picture that can be read (%2)")
                        .arg(QString::fromLatin1(format).toUpper(), reader.errorString()));
    if (size != frame) {
        *error = QStringLiteral("%1 \"%2\" is %3 x %4; the target's frame is %5 x %6")
                     .arg(QLatin1String(option), path)
                     .arg(size.width())
                     .arg(size.height())
                     .arg(frame.width())
                     .arg(frame.height());
        return std::nullopt;
    }
    if (const qint64 due = bmpBytesDue(bytes); due > bytes.size())
        return fail(QStringLiteral("it is cut short (%1 of the %2 bytes its header promises)")
                        .arg(QString::fromStdString(withThousandsSeparators(std::size_t(bytes.size()))),
                             QString::fromStdString(withThousandsSeparators(std::size_t(due)))));
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.size() != frame)
        return fail(QStringLiteral("it is not a %1 picture that can be read (%2)")
                        .arg(QString::fromLatin1(format).toUpper(), reader.errorString()));
    return topDown ? image.mirrored(false, true) : image;
}

}  // namespace

std::optional<Expectation> Expectation::load(const ExpectFiles& files, const TargetProfile& profile, QString* error)
{
    Expectation e;
    e.files_ = files;
    const QSize frame(profile.width, profile.height);
    const struct {
        const QString& path;
        const char* option;
        QImage& image;
    } pictures[] = {{files.expected, "--expect", e.expected_}, {files.mask, "--mask", e.mask_}};
    for (const auto& p : pictures) {
        if (p.path.isEmpty())
            continue;
        std::optional<QImage> image = readPicture(p.path, p.option, frame, error);
        if (!image)
            return std::nullopt;
        p.image = std::move(*image);
    }
    // A mask that hides every pixel would make any picture "match".
    if (!e.mask_.isNull() && !maskComparesAny(e.mask_)) {
        *error = QStringLiteral("--mask \"%1\" %2").arg(files.mask, QLatin1String(text::kMaskComparesNothing));
        return std::nullopt;
    }
    return e;
}

bool Expectation::isKeptFile(const QString& name) const
{
    return KeptFiles{files_.expected, files_.mask}.replacedBy(name) != KeptFile::None;
}

ExpectResult Expectation::judge(const QImage& picture, const QString& diffName, const CancelSignal* cancel,
                                const QString& keep) const
{
    ExpectResult r;
    const CompareOptions options{files_.tolerance, mask_.isNull() ? nullptr : &mask_};
    QString error;
    r.comparison = comparePictures(picture, expected_, options, &error);
    r.json = QJsonObject{{"expected", files_.expected},
                         {"mask", files_.mask.isEmpty() ? QJsonValue::Null : QJsonValue(files_.mask)},
                         {"tolerance", files_.tolerance}};
    if (!r.comparison) {
        r.words = QStringLiteral("could not be compared with %1: %2").arg(files_.expected, error);
        r.json["matches"] = QJsonValue::Null;
        r.json["error"] = error;
        return r;
    }
    const PictureComparison& c = *r.comparison;
    r.verdict = c.matches() ? ExpectVerdict::Matches : ExpectVerdict::Differs;
    r.words = QStringLiteral("compared with %1: %2").arg(files_.expected, comparisonText(c, files_.tolerance));
    r.json["matches"] = c.matches();
    r.json["compared"] = qint64(c.compared);
    r.json["differing"] = qint64(c.differing);
    r.json["largestDifference"] = c.largestDifference;
    r.json["bounds"] = c.bounds.isEmpty() ? QJsonValue::Null
                                          : QJsonValue(QJsonObject{{"x", c.bounds.x()},
                                                                   {"y", c.bounds.y()},
                                                                   {"width", c.bounds.width()},
                                                                   {"height", c.bounds.height()}});
    r.json["diff"] = QJsonValue::Null;
    if (c.matches() || diffName.isEmpty())
        return r;
    // The difference picture is not the verdict: a failure to save it is
    // said (and fails the run), and the picture still differs.
    const QImage diff = differencePicture(picture, expected_, options, c);
    const bool forbidden = isKeptFile(diffName) || (!keep.isEmpty() && sameFile(diffName, keep));
    if (forbidden)
        error = QStringLiteral("%1 holds the known-good picture, the mask or this capture's picture").arg(diffName);
    if (!forbidden && saveScreenImage(diff, diffName, &error, cancel)) {
        r.diffSaved = diffName;
        r.json["diff"] = diffName;
        r.words += QStringLiteral("; the differences are drawn in %1").arg(diffName);
    } else {
        r.diffFailed = true;
        r.json["diffError"] = error;
        r.words += QStringLiteral("; the difference picture was not saved: %1").arg(error);
    }
    return r;
}

}  // namespace tavrin
