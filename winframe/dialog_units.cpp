/*
 * Measures a font's average letter width and its height, then scales dialog units by them, four
 * units to the width and eight to the height.
 */
#include "winframe/dialog_units.h"

#include <QFontMetrics>

namespace tavrin {

DialogBaseUnits dialogBaseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Rounds the average of 52 letters: 338 pixels give 338 / 26 = 13, then 14 / 2 = 7.
    return {(letters / 26 + 1) / 2, metrics.height()};
}

int mulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    long long product = static_cast<long long>(number) * numerator;
    long long divisor = denominator;
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    // Halves round away from zero: -5 / 2 gives -3.
    const long long half = divisor / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divisor : -((-product + half) / divisor));
}

QRect mapDialogRect(int x, int y, int cx, int cy, DialogBaseUnits units)
{
    // Rounding edges, not sizes, keeps touching controls touching: x 2, cx 1 at 7 pixels runs from
    // 4 to 5.
    const int left = mulDiv(x, units.x, 4);
    const int top = mulDiv(y, units.y, 8);
    const int right = mulDiv(x + cx, units.x, 4);
    const int bottom = mulDiv(y + cy, units.y, 8);
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace tavrin
