#include "tools/capture/expectation.h"

#include <QJsonArray>

#include "export/image_export.h"
#include "export/safe_file.h"
#include "link/target_profile.h"

namespace tavrin {
namespace {

// Reads `path` by descriptor as a picture in any format Qt reads.
std::optional<QImage> readPicture(const QString& path, const char* option, QString* error)
{
    QString reason;
    const std::optional<QByteArray> bytes = readRegularFile(path, kLargestExpectedFile, &reason);
    if (bytes && bytes->size() > kLargestExpectedFile)
        reason = QStringLiteral("it is larger than %1 MiB").arg(kLargestExpectedFile >> 20);
    else if (bytes) {
        QImage image;
        if (image.loadFromData(*bytes) && !image.isNull())
            return image;
        reason = QStringLiteral("it is not a picture Qt can read");
    }
    *error = QStringLiteral("%1 \"%2\" cannot be used: %3").arg(QLatin1String(option), path, reason);
    return std::nullopt;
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
        std::optional<QImage> image = readPicture(p.path, p.option, error);
        if (!image)
            return std::nullopt;
        if (image->size() != frame) {
            *error = QStringLiteral("%1 \"%2\" is %3 x %4; the target's frame is %5 x %6")
                         .arg(QLatin1String(p.option), p.path)
                         .arg(image->width())
                         .arg(image->height())
                         .arg(frame.width())
                         .arg(frame.height());
            return std::nullopt;
        }
        p.image = std::move(*image);
    }
    return e;
}

ExpectResult Expectation::judge(const QImage& picture, const QString& diffName, const CancelSignal* cancel) const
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
    if (saveScreenImage(diff, diffName, &error, cancel)) {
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
