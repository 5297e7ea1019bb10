// Dialog units: the font-relative measure dialog templates are laid out in.
// A horizontal unit is a quarter of the font's average character width, a
// vertical unit an eighth of its character height.
#pragma once

#include <QFont>
#include <QRect>

namespace tavrin {

struct DialogBaseUnits {
    int x = 0;  // average character width, pixels
    int y = 0;  // character height, pixels
};

// The base units of a dialog font, measured the way Windows does: the width
// of the 52 letters a-z and A-Z, averaged and rounded, and the text height.
DialogBaseUnits dialogBaseUnits(const QFont& font);

// number * numerator / denominator, rounded half away from zero.
int mulDiv(int number, int numerator, int denominator);

// A rectangle in dialog units, in pixels. Each edge is converted on its own,
// so neighbouring controls share their edges exactly as they do in units.
QRect mapDialogRect(int x, int y, int cx, int cy, DialogBaseUnits units);

}  // namespace tavrin
