// A captured picture against a known-good one: the figures and the picture
// of the differences, pixel by pixel, on small pictures made for each case.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "capture/picture_compare.h"

namespace tavrin {
namespace {

// Checks the comparison of two pictures from its figures to its wording. golden() supplies the
// expected picture, changed() a copy altered through shift(), and maskOut() a mask of the same
// size. comparePictures() gets the captured picture first and the expected one second, and its
// result goes on to differencePicture() along with the same pictures and options. The wording of
// comparisonText() is tested apart from them, on figures filled in by hand.
Rgb rgb(int r, int g, int b)
{
    return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
}

// 16 x 12, every pixel a colour of its own.
Frame golden()
{
    // The largest channel values are 15 * 15 = 225, 11 * 20 = 220 and 26 * 7 = 182, so none wraps
    // when rgb() narrows it to a byte.
    Frame image(16, 12);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.setPixel(x, y, rgb(x * 15, y * 20, (x + y) * 7));
    return image;
}

Frame changed(std::function<void(Frame&)> change)
{
    Frame image = golden();
    change(image);
    return image;
}

// Only red moves, and it stops at 255. A case that expects `by` as its largest difference needs
// room for it: at x = 10 red goes from 150 to 187, a full 37.
void shift(Frame& image, int x, int y, int by)
{
    const Rgb c = image.pixel(x, y);
    image.setPixel(x, y, rgb(std::min(255, c[0] + by), c[1], c[2]));
}

// White, but `colour` (black by default) over the pixels to leave out.
Frame maskOut(PixelBox hidden, Rgb colour = {0, 0, 0})
{
    Frame mask(16, 12);
    std::fill(mask.rgb.begin(), mask.rgb.end(), std::uint8_t(255));
    // right() and bottom() are the last column and row inside the box, hence <=. {9, 4, 3, 3}
    // blackens x 9 to 11 and y 4 to 6, nine pixels.
    for (int y = hidden.y; y <= hidden.bottom(); ++y)
        for (int x = hidden.x; x <= hidden.right(); ++x)
            mask.setPixel(x, y, colour);
    return mask;
}

TEST(PictureCompare, CountsMeasuresAndBoundsTheDifferences)
{
    const Frame oneOff = changed([](Frame& i) { shift(i, 10, 5, 37); });
    const Frame twoOff = changed([](Frame& i) {
        shift(i, 2, 3, 5);
        shift(i, 7, 9, 90);
    });
    // Covers the changed pixel at (10, 5) and its eight neighbours, so 192 - 9 = 183 pixels are
    // left to compare and none of them differs.
    const Frame mask = maskOut({9, 4, 3, 3});
    // A mask's grey is 11 parts red, 16 green, 5 blue in 32: below 128
    // leaves the pixel out. (127, 127, 127) does, (128, 128, 128) does not,
    // and neither does pure green at 255 (grey 127) against pure red
    // (grey 87).
    const Frame darkGrey = maskOut({10, 5, 1, 1}, rgb(127, 127, 127));
    const Frame midGrey = maskOut({10, 5, 1, 1}, rgb(128, 128, 128));
    // 16 * 255 / 32 is 127.5, cut to 127: just dark enough to leave the pixel out.
    const Frame green = maskOut({10, 5, 1, 1}, rgb(0, 255, 0));
    const Frame yellow = maskOut({10, 5, 1, 1}, rgb(255, 255, 0));  // grey 215
    const struct {
        const char* what;
        Frame picture;
        int tolerance;
        // The table copies the pictures but only points at the masks, so the masks must outlive
        // it; nullptr compares all pixels.
        const Frame* mask;
        std::size_t compared, differing;
        // Measured whatever the tolerance: 37 is still reported where a tolerance of 37 lets the
        // pixel match.
        int largest;
        // Given as x, y, width, height. Differences at (2, 3) and (7, 9) span 7 - 2 + 1 = 6
        // columns and 9 - 3 + 1 = 7 rows. With a tolerance of 10 the shift by 5 no longer counts,
        // and the box shrinks to the pixel at (7, 9).
        PixelBox bounds;
    } cases[] = {
        {"the same", golden(), 0, nullptr, 192, 0, 0, {}},
        {"one pixel off by 37", oneOff, 0, nullptr, 192, 1, 37, {10, 5, 1, 1}},
        {"within a tolerance of 37", oneOff, 37, nullptr, 192, 0, 37, {}},
        {"just beyond a tolerance of 36", oneOff, 36, nullptr, 192, 1, 37, {10, 5, 1, 1}},
        {"two pixels: the box holds both", twoOff, 0, nullptr, 192, 2, 90, {2, 3, 6, 7}},
        {"one beyond the tolerance, one within", twoOff, 10, nullptr, 192, 1, 90, {7, 9, 1, 1}},
        {"masked out", oneOff, 0, &mask, 192 - 9, 0, 0, {}},
        {"a mask pixel darker than mid-grey", oneOff, 0, &darkGrey, 191, 0, 0, {}},
        {"a mask pixel of mid-grey", oneOff, 0, &midGrey, 192, 1, 37, {10, 5, 1, 1}},
        {"a green mask pixel is darker than mid-grey", oneOff, 0, &green, 191, 0, 0, {}},
        {"a yellow mask pixel is lighter", oneOff, 0, &yellow, 192, 1, 37, {10, 5, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const auto result = comparePictures(c.picture, golden(), {c.tolerance, c.mask}, &error);
        ASSERT_TRUE(result) << error;
        EXPECT_EQ(result->width, 16);
        EXPECT_EQ(result->height, 12);
        EXPECT_EQ(result->compared, c.compared);
        EXPECT_EQ(result->differing, c.differing);
        EXPECT_EQ(result->matches(), c.differing == 0);
        EXPECT_EQ(result->largestDifference, c.largest);
        EXPECT_EQ(result->bounds.empty(), c.bounds.empty());
        // Where no difference is expected, only the emptiness of the box matters, not its
        // coordinates.
        if (!c.bounds.empty()) {
            EXPECT_EQ(result->bounds, c.bounds);
        }
    }
}

TEST(PictureCompare, PicturesOfAnotherSizeAreAnErrorThatSaysBoth)
{
    std::string error;
    EXPECT_FALSE(comparePictures(golden(), Frame(8, 12), {}, &error));
    EXPECT_EQ(error, "the expected picture is 8 x 12, the captured one 16 x 12");
    const Frame smallMask(4, 4);
    EXPECT_FALSE(comparePictures(golden(), golden(), {0, &smallMask}, &error));
    EXPECT_EQ(error, "the mask is 4 x 4, the pictures 16 x 12");
    // An empty picture also differs in size from the other one, yet it gets its own message.
    EXPECT_FALSE(comparePictures(Frame(), golden(), {}, &error));
    EXPECT_EQ(error, "there is no picture to compare");
}

TEST(PictureCompare, TheDifferencePictureMarksEachDifferenceAndTheBox)
{
    const Frame picture = changed([](Frame& i) { shift(i, 10, 5, 37); });
    const Frame mask = maskOut({0, 0, 2, 2});
    // Both calls take the same options, so the difference picture leaves out the pixels that the
    // figures left out.
    const CompareOptions options{0, &mask};
    const auto result = comparePictures(picture, golden(), options, nullptr);
    ASSERT_TRUE(result);
    const Frame diff = differencePicture(picture, golden(), options, *result);
    ASSERT_EQ(diff.width, picture.width);
    ASSERT_EQ(diff.height, picture.height);
    EXPECT_FALSE(diff.indexed());
    // Whole-number division per channel: (12, 5) is (180, 100, 119), which a third turns into (60,
    // 33, 39).
    const auto dimmed = [&](int x, int y, int by) {
        const Rgb c = picture.pixel(x, y);
        return rgb(c[0] / by, c[1] / by, c[2] / by);
    };
    EXPECT_EQ(diff.pixel(10, 5), rgb(255, 0, 255)) << "the differing pixel";
    // The line runs one pixel outside the bounds {10, 5, 1, 1}, on x 9 and 11 and y 4 and 6, so it
    // never covers the difference it surrounds.
    for (const auto& [x, y] : {std::pair{9, 4}, std::pair{11, 6}, std::pair{9, 6}, std::pair{11, 4}, std::pair{10, 4}}) {
        EXPECT_EQ(diff.pixel(x, y), rgb(255, 255, 0)) << x << "," << y << ": the box around it";
    }
    EXPECT_EQ(diff.pixel(12, 5), dimmed(12, 5, 3)) << "just outside the box";
    EXPECT_EQ(diff.pixel(14, 10), dimmed(14, 10, 3)) << "a matching pixel, dimmed";
    EXPECT_EQ(diff.pixel(1, 1), dimmed(1, 1, 8)) << "a masked pixel, darker still";
}

// A box at the picture's corner: its line is drawn where there is room,
// and cut off at the edges.
TEST(PictureCompare, TheBoxStopsAtThePicturesEdges)
{
    const Frame picture = changed([](Frame& i) {
        shift(i, 0, 0, 40);
        shift(i, 1, 1, 40);
    });
    const auto result = comparePictures(picture, golden(), {}, nullptr);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->bounds, (PixelBox{0, 0, 2, 2}));
    const Frame diff = differencePicture(picture, golden(), {}, *result);
    // The bounds end at 1, so the line falls on column 2 and row 2; its left and top sides would
    // lie at -1, outside the picture.
    for (int i = 0; i <= 2; ++i) {
        EXPECT_EQ(diff.pixel(2, i), rgb(255, 255, 0)) << "the right side, row " << i;
        EXPECT_EQ(diff.pixel(i, 2), rgb(255, 255, 0)) << "the bottom side, column " << i;
    }
    EXPECT_EQ(diff.pixel(0, 0), rgb(255, 0, 255));
    EXPECT_EQ(diff.pixel(1, 1), rgb(255, 0, 255));
    EXPECT_NE(diff.pixel(3, 3), rgb(255, 255, 0)) << "nothing beyond the box's corner";
}

TEST(PictureCompare, TheFiguresInWords)
{
    PictureComparison c;
    c.compared = 307200;
    c.largestDifference = 2;
    EXPECT_EQ(comparisonText(c, 2), "all 307,200 compared pixels match (largest difference 2, tolerance 2)");
    // A count above zero switches the text from the matching form to the differing one.
    c.differing = 3;
    c.largestDifference = 37;
    // The text gives the last column and row, not the size: 10 + 3 - 1 = 12 and 5 + 1 - 1 = 5.
    c.bounds = {10, 5, 3, 1};
    EXPECT_EQ(
        comparisonText(c, 0),
        "3 of 307,200 compared pixels differ by more than 0 (largest difference 37), within x 10 to 12, y 5 to 5");
}

}  // namespace
}  // namespace tavrin
