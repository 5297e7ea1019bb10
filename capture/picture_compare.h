// A captured picture against a known-good one, as a test bench needs it:
// how many pixels differ, by how much at most, and where, with parts of the
// screen left out (a clock, a counter) by a mask.
//
//   std::optional<PictureComparison> c = comparePictures(captured, golden, {.tolerance = 2, .mask = &mask}, &error);
//   if (c && !c->matches()) save(differencePicture(captured, golden, options, *c));
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/frame.h"

namespace tavrin {

// A mask pixel darker than mid-grey (as greyscale) leaves its pixel out.
inline constexpr int kMaskedBelow = 128;

struct CompareOptions {
    // A pixel matches when no channel (red, green, blue) differs by more.
    int tolerance = 0;
    // Where the mask is black (darker than mid-grey), pixels are not
    // compared. nullptr: every pixel is.
    const Frame* mask = nullptr;
};

// A rectangle of whole pixels: columns x to x + width - 1, rows y to
// y + height - 1. Empty when it holds no pixel.
struct PixelBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    int right() const { return x + width - 1; }
    int bottom() const { return y + height - 1; }
    bool operator==(const PixelBox&) const = default;
};

struct PictureComparison {
    int width = 0;  // of the pictures compared
    int height = 0;
    std::size_t compared = 0;   // pixels not masked out
    std::size_t differing = 0;  // of those, pixels beyond the tolerance
    int largestDifference = 0;  // the largest channel difference among the compared pixels
    PixelBox bounds;            // the smallest rectangle holding every differing pixel; empty when none

    bool matches() const { return differing == 0; }
};

// Compares pixel by pixel. nullopt with the reason in `error` when the two
// pictures (or the mask) are not the same size, or one is empty.
std::optional<PictureComparison> comparePictures(const Frame& picture, const Frame& expected,
                                                 const CompareOptions& options, std::string* error);

// The differences as a picture: the captured picture dimmed to a third,
// every differing pixel in magenta, masked-out pixels darker still, and the
// bounding box of the differences drawn in yellow around it.
// The result carries no indices.
Frame differencePicture(const Frame& picture, const Frame& expected, const CompareOptions& options,
                        const PictureComparison& comparison);

// "3 of 307,200 pixels differ by more than 0 (largest difference 37), within
// x 10 to 12, y 5 to 5" or "all 307,200 compared pixels match".
std::string comparisonText(const PictureComparison& comparison, int tolerance);

}  // namespace tavrin
