/*
 * Compares two pictures of one size pixel by pixel, with a mask if given, and presents the result
 * as a picture and as a sentence. comparePictures() checks the sizes, then gathers the counts, the
 * largest difference and the bounding box in a single pass. differencePicture() runs the same mask
 * and tolerance test again and takes only the box from the comparison, so it needs the same
 * pictures and options, after a comparison that succeeded: it checks no sizes itself.
 */
#include "capture/picture_compare.h"

#include <algorithm>
#include <cstdlib>

#include "base/text_format.h"
#include "serial/port_error.h"

namespace tavrin {
namespace {

// A mask pixel's grey level: 11 parts red, 16 green and 5 blue in 32.
int maskGrey(const std::uint8_t* px)
{
    // The weights add up to 32, so a grey pixel keeps its level and white gives 255. Pure green
    // gives 255 * 16 / 32 = 127, just dark enough to mask.
    return (px[0] * 11 + px[1] * 16 + px[2] * 5) / 32;
}

bool maskedOut(const std::uint8_t* maskRow, int x)
{
    // A null row stands for no mask, and then no pixel is left out.
    return maskRow && maskGrey(maskRow + std::size_t(x) * 3) < kMaskedBelow;
}

int channelDifference(const std::uint8_t* p, const std::uint8_t* q)
{
    // The bytes are promoted to int before subtracting, so a negative difference does not wrap:
    // (10, 20, 30) against (12, 20, 25) gives 5.
    return std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])});
}

std::string number(std::size_t n)
{
    return withThousandsSeparators(n);
}

bool sameSize(const Frame& a, const Frame& b)
{
    return a.width == b.width && a.height == b.height;
}

}  // namespace

std::optional<PictureComparison> comparePictures(const Frame& picture, const Frame& expected,
                                                 const CompareOptions& options, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::optional<PictureComparison> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (picture.isNull() || expected.isNull())
        return fail("there is no picture to compare");
    if (!sameSize(picture, expected))
        return fail(fillText("the expected picture is %1 x %2, the captured one %3 x %4", expected.width,
                             expected.height, picture.width, picture.height));
    // The mask is read at the pictures' own x and y, so a smaller one would be read past its end.
    if (options.mask && !sameSize(*options.mask, picture))
        return fail(fillText("the mask is %1 x %2, the pictures %3 x %4", options.mask->width, options.mask->height,
                             picture.width, picture.height));

    const Frame* mask = options.mask;
    PictureComparison c;
    c.width = picture.width;
    c.height = picture.height;
    // Starts inside out, so that the first differing pixel sets all four edges: (10, 5) makes left
    // and right 10, top and bottom 5.
    int left = picture.width, top = picture.height, right = -1, bottom = -1;
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* p = picture.row(y);
        const std::uint8_t* q = expected.row(y);
        const std::uint8_t* m = mask ? mask->row(y) : nullptr;
        for (int x = 0; x < picture.width; ++x, p += 3, q += 3) {
            if (maskedOut(m, x))
                continue;
            ++c.compared;
            const int d = channelDifference(p, q);
            // Taken before the tolerance test, so pictures that match still report how far apart
            // they are.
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
    // Both edges are inclusive, hence the + 1: columns 10 to 12 are 3 wide. With no differing
    // pixel the box keeps its zeros and is empty.
    if (c.differing)
        c.bounds = {left, top, right - left + 1, bottom - top + 1};
    return c;
}

Frame differencePicture(const Frame& picture, const Frame& expected, const CompareOptions& options,
                        const PictureComparison& comparison)
{
    const Frame* mask = options.mask;
    Frame out(picture.width, picture.height);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* p = picture.row(y);
        const std::uint8_t* q = expected.row(y);
        const std::uint8_t* m = mask ? mask->row(y) : nullptr;
        std::uint8_t* o = out.row(y);
        for (int x = 0; x < picture.width; ++x, p += 3, q += 3, o += 3) {
            const bool masked = maskedOut(m, x);
            if (!masked && channelDifference(p, q) > options.tolerance) {
                o[0] = 0xFF;  // magenta
                o[1] = 0x00;
                o[2] = 0xFF;
                continue;
            }
            // A channel of 200 becomes 66, or 25 under the mask.
            const int divisor = masked ? 8 : 3;
            for (int i = 0; i < 3; ++i)
                o[i] = std::uint8_t(p[i] / divisor);
        }
    }
    const PixelBox& b = comparison.bounds;
    // An empty box at (0, 0) would otherwise put a yellow dot in the top left corner.
    if (!b.empty() && !out.isNull()) {
        // A one-pixel yellow line around the box, not over the pixels it
        // marks, where there is room: from column x - 1 to right + 1 and row
        // y - 1 to bottom + 1, cut off at the picture's edges.
        constexpr Rgb kYellow{0xFF, 0xFF, 0x00};
        const int x0 = b.x - 1, x1 = b.right() + 1, y0 = b.y - 1, y1 = b.bottom() + 1;
        auto plot = [&](int x, int y) {
            if (x >= 0 && x < out.width && y >= 0 && y < out.height)
                out.setPixel(x, y, kYellow);
        };
        for (int x = x0; x <= x1; ++x) {
            plot(x, y0);
            plot(x, y1);
        }
        for (int y = y0; y <= y1; ++y) {
            plot(x0, y);
            plot(x1, y);
        }
    }
    return out;
}

// The comparison does not hold its tolerance, so the caller passes the one it compared with.
std::string comparisonText(const PictureComparison& c, int tolerance)
{
    if (c.matches())
        return fillText("all %1 compared pixels match (largest difference %2, tolerance %3)", number(c.compared),
                        c.largestDifference, tolerance);
    return fillText("%1 of %2 compared pixels differ by more than %3 (largest difference %4), within x %5 to %6, "
                    "y %7 to %8",
                    number(c.differing), number(c.compared), tolerance, c.largestDifference, c.bounds.x,
                    c.bounds.right(), c.bounds.y, c.bounds.bottom());
}

}  // namespace tavrin
