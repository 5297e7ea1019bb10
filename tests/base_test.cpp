// The shared pieces below the window: texts with numbered places, the
// string helpers, the frame type.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/frame.h"
#include "base/strings.h"
#include "base/text_format.h"

namespace tavrin {
namespace {

TEST(FillTextTest, PlacesTakeTheirValuesAndNothingElse)
{
    // Both texts are owned strings, so the loop compares contents, whatever types the values had
    // when they were filled in.
    struct Case {
        std::string got, want;
    };
    const Case cases[] = {
        {fillText("%1 of %2 %3 bytes", 130, 307200u, "screen"), "130 of 307200 screen bytes"},
        {fillText("%2 before %1, %1 again", "a", std::string("b")), "b before a, a again"},
        // A value holding a place is not filled again.
        {fillText("%1 and %2", "%2", "x"), "%2 and x"},
        // Places without a value, and % before anything else, stay.
        {fillText("%1%, %3, %, %0, 100%", 5), "5%, %3, %, %0, 100%"},
        {fillText("%9", 1, 2, 3, 4, 5, 6, 7, 8, 9), "9"},
        {fillText("ends with %"), "ends with %"},
        {fillText("%1", std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {fillText("%1 s", 6.5), "6.5 s"},
        {fillText("%1", 0.1 + 0.2), "0.30000000000000004"},
        {fillText("%1", 'c'), "c"},
        {fillText("%1 %2", true, false), "true false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(FillTextTest, NumbersInTheirForms)
{
    EXPECT_EQ(fixedPoint(2.346, 2), "2.35");
    EXPECT_EQ(fixedPoint(1023.0 / 1000.0, 3), "1.023");
    // Ties away from zero, and no sign on a zero.
    EXPECT_EQ(fixedPoint(200.25, 1), "200.3");
    // 2.5 is exact in binary, so this is a real tie: rounding half to even would give 2.
    EXPECT_EQ(fixedPoint(2.5, 0), "3");
    EXPECT_EQ(fixedPoint(-0.125, 2), "-0.13");
    EXPECT_EQ(fixedPoint(-0.0, 1), "0.0");
    EXPECT_EQ(fixedPoint(3, -1), "3");
    // The same sum fills a %1 place as 0.30000000000000004; here rounding to fewer digits drops
    // the binary remainder.
    EXPECT_EQ(significantDigits(0.1 + 0.2), "0.3");
    EXPECT_EQ(significantDigits(6.5), "6.5");
    EXPECT_EQ(significantDigits(1e7), "1e+07");
    EXPECT_EQ(hexDigits(10, 2), "0a");
    // The second argument is a least width, not a cut: 10 is padded to two digits, while 0x5247
    // keeps all four.
    EXPECT_EQ(hexDigits(0x5247, 2), "5247");
    EXPECT_EQ(hexDigits(0), "0");
}

TEST(StringsTest, SplitTrimJoinReplace)
{
    EXPECT_EQ(trimmed(" \t a b \r\n"), "a b");
    EXPECT_EQ(trimmed("   "), "");
    // Three separators make four fields, so the empty one after the last comma counts too.
    EXPECT_EQ(splitText("a,,b,", ','), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(splitText("a,,b,", ',', true), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(splitText("", ','), (std::vector<std::string>{""}));
    EXPECT_EQ(splitWords("  aa \t bb\ncc  "), (std::vector<std::string>{"aa", "bb", "cc"}));
    EXPECT_EQ(joinTexts({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(joinTexts({}, ", "), "");
    // The replacement holds the pattern itself, so the search must go on behind the inserted text;
    // starting again inside it would never end.
    EXPECT_EQ(replaceAll("a%1b%1", "%1", "%1%1"), "a%1%1b%1%1");
    EXPECT_EQ(asciiLower("PNG.Ä"), "png.Ä");
    EXPECT_TRUE(endsWithIgnoringCase("shot.PNG", ".png"));
    // The suffix is longer than the text: an unsigned 3 - 4 would wrap, so the lengths must be
    // compared first.
    EXPECT_FALSE(endsWithIgnoringCase("png", ".png"));
}

TEST(StringsTest, NumbersAreWholeOrNothing)
{
    EXPECT_EQ(parseInteger("3000000"), 3000000);
    EXPECT_EQ(parseInteger("+7"), 7);
    EXPECT_EQ(parseInteger("-7"), -7);
    EXPECT_EQ(parseInteger("ff", 16), 255);
    EXPECT_EQ(parseUnsigned("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(parseDecimal("6.5"), 6.5);
    EXPECT_EQ(parseDecimal("1e-3"), 1e-3);
    // "+-1" catches a parser that strips the plus and then accepts "-1"; the twenty nines overflow
    // 64 bits.
    for (const char* bad : {"", " 1", "1 ", "1x", "0x10", "99999999999999999999", "+", "+-1"})
        EXPECT_FALSE(parseInteger(bad)) << bad;
    // "-0" is refused for its sign, though its value would fit; the last text is one above the
    // largest value accepted earlier.
    for (const char* bad : {"-1", "-0", "", "18446744073709551616"})
        EXPECT_FALSE(parseUnsigned(bad)) << bad;
    for (const char* bad : {"", "nan", "inf", "1e999", "1.5s", ".", "1,5"})
        EXPECT_FALSE(parseDecimal(bad)) << bad;
}

TEST(FrameTest, PixelsRowsAndEquality)
{
    Frame frame(3, 2);
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.rgb.size(), 18u);
    EXPECT_TRUE(frame.allGrey());
    frame.setPixel(2, 1, {10, 20, 30});
    EXPECT_EQ(frame.pixel(2, 1), (Rgb{10, 20, 30}));
    // Rows are packed, top down.
    EXPECT_EQ(frame.row(1)[6], 10);
    // Pixel (2, 1) starts at (1 * 3 + 2) * 3 = 15, which is byte 6 of a row starting at 9; rows
    // padded to four bytes would move it to 18.
    EXPECT_EQ(frame.rgb[15], 10);
    EXPECT_FALSE(frame.allGrey());

    Frame other(3, 2);
    EXPECT_FALSE(samePixels(frame, other));
    other.setPixel(2, 1, {10, 20, 30});
    EXPECT_TRUE(samePixels(frame, other));
    // Both hold six pixels in 18 bytes, so the sizes must be compared as well as the bytes.
    EXPECT_FALSE(samePixels(frame, Frame(2, 3)));
    EXPECT_TRUE(samePixels(Frame(), Frame(0, 5)));
    EXPECT_FALSE(samePixels(Frame(), Frame(1, 1)));
    EXPECT_TRUE(Frame(-1, 4).isNull());
    // The product -1 * 4 must not turn into a huge unsigned count.
    EXPECT_EQ(Frame(-1, 4).pixelCount(), 0u);
}

}  // namespace
}  // namespace tavrin
