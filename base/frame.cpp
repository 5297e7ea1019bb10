/*
 * Makes black frames and compares pictures by their colour bytes; rows carry no padding, so a
 * whole buffer can be compared at once.
 */
#include "base/frame.h"

#include <algorithm>

namespace tavrin {

Frame::Frame(int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    width = w;
    height = h;
    rgb.assign(std::size_t(w) * std::size_t(h) * 3, 0);
}

bool Frame::allGrey() const
{
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (rgb[i] != rgb[i + 1] || rgb[i] != rgb[i + 2])
            return false;
    return true;
}

bool samePixels(const Frame& a, const Frame& b)
{
    // Two null frames count as the same whatever sizes they hold.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

}  // namespace tavrin
