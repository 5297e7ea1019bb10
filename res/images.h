// The icon and bitmaps, by resource number.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace tavrin {

// Bitmap 132 (check mark) or 133 (cross), 36 x 37; a null pixmap otherwise.
QPixmap loadBitmap(int id);
// Icon 128 in every size it comes in; a null icon for other numbers.
QIcon loadIcon(int id);

}  // namespace tavrin
