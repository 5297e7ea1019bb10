#include "capture/picture_compare.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>

#include "serial/port_error.h"

namespace tavrin {
namespace {

QImage asRgb888(const QImage& image)
{
    return image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
}

// A mask as one byte a pixel: nonzero where pixels are compared.
QImage comparedWhere(const QImage& mask)
{
    return mask.convertToFormat(QImage::Format_Grayscale8);
}

QString number(std::size_t n)
{
    return QString::fromStdString(withThousandsSeparators(n));
}

}  // namespace

std::optional<PictureComparison> comparePictures(const QImage& picture, const QImage& expected,
                                                 const CompareOptions& options, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<PictureComparison> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (picture.isNull() || expected.isNull())
        return fail(QStringLiteral("there is no picture to compare"));
    if (picture.size() != expected.size())
        return fail(QStringLiteral("the expected picture is %1 x %2, the captured one %3 x %4")
                        .arg(expected.width())
                        .arg(expected.height())
                        .arg(picture.width())
                        .arg(picture.height()));
    if (options.mask && options.mask->size() != picture.size())
        return fail(QStringLiteral("the mask is %1 x %2, the pictures %3 x %4")
                        .arg(options.mask->width())
                        .arg(options.mask->height())
                        .arg(picture.width())
                        .arg(picture.height()));

    const QImage a = asRgb888(picture), b = asRgb888(expected);
    const QImage mask = options.mask ? comparedWhere(*options.mask) : QImage();
    PictureComparison c;
    c.size = picture.size();
    int left = a.width(), top = a.height(), right = -1, bottom = -1;
    for (int y = 0; y < a.height(); ++y) {
        const std::uint8_t* p = a.constScanLine(y);
        const std::uint8_t* q = b.constScanLine(y);
        const std::uint8_t* m = mask.isNull() ? nullptr : mask.constScanLine(y);
        for (int x = 0; x < a.width(); ++x, p += 3, q += 3) {
            if (m && m[x] < kMaskedBelow)
                continue;
            ++c.compared;
            const int d = std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])});
            c.largestDifference = std::max(c.largestDifference, d);
            if (d <= options.tolerance)
                continue;
            ++c.differing;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (c.differing)
        c.bounds = QRect(QPoint(left, top), QPoint(right, bottom));
    return c;
}

QImage differencePicture(const QImage& picture, const QImage& expected, const CompareOptions& options,
                         const PictureComparison& comparison)
{
    const QImage a = asRgb888(picture), b = asRgb888(expected);
    const QImage mask = options.mask ? comparedWhere(*options.mask) : QImage();
    QImage out(a.size(), QImage::Format_RGB888);
    for (int y = 0; y < a.height(); ++y) {
        const std::uint8_t* p = a.constScanLine(y);
        const std::uint8_t* q = b.constScanLine(y);
        const std::uint8_t* m = mask.isNull() ? nullptr : mask.constScanLine(y);
        std::uint8_t* o = out.scanLine(y);
        for (int x = 0; x < a.width(); ++x, p += 3, q += 3, o += 3) {
            const bool masked = m && m[x] < kMaskedBelow;
            const int d = std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])});
            if (!masked && d > options.tolerance) {
                o[0] = 0xFF;  // magenta
                o[1] = 0x00;
                o[2] = 0xFF;
                continue;
            }
            const int divisor = masked ? 8 : 3;
            for (int i = 0; i < 3; ++i)
                o[i] = std::uint8_t(p[i] / divisor);
        }
    }
    if (!comparison.bounds.isEmpty()) {
        // Around the box, not over the pixels it marks, where there is room.
        QPainter painter(&out);
        painter.setPen(QColor(0xFF, 0xFF, 0x00));
        painter.drawRect(comparison.bounds.adjusted(-1, -1, 0, 0));
    }
    return out;
}

QString comparisonText(const PictureComparison& c, int tolerance)
{
    if (c.matches())
        return QStringLiteral("all %1 compared pixels match (largest difference %2, tolerance %3)")
            .arg(number(c.compared))
            .arg(c.largestDifference)
            .arg(tolerance);
    return QStringLiteral("%1 of %2 compared pixels differ by more than %3 (largest difference %4), within x %5 to %6, "
                          "y %7 to %8")
        .arg(number(c.differing), number(c.compared))
        .arg(tolerance)
        .arg(c.largestDifference)
        .arg(c.bounds.left())
        .arg(c.bounds.right())
        .arg(c.bounds.top())
        .arg(c.bounds.bottom());
}

}  // namespace tavrin
