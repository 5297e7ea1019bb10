// Frame decoding: which byte colours which pixel, and with what.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/frame_decoder.h"
#include "capture/screen_format.h"
#include "support/frames.h"

namespace tavrin {
namespace {

// The casts keep just the low eight bits, so callers must pass 0 to 255; 256 would turn into 0
// without a warning. The widening expressions further down stay in range: for a 3-bit 7, 224 | 28
// | 3 is exactly 255.
Rgb rgb(int r, int g, int b)
{
    return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
}

// Two digits per channel, high nibble first, so 0x8C becomes "8c". The fixed width means two names
// are equal exactly when the colours are, which lets tests compare names and get readable
// failures.
std::string colourName(Rgb c)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = "#";
    for (std::uint8_t v : c) {
        name += kHex[v >> 4];
        name += kHex[v & 15];
    }
    return name;
}

// The same pixels, or where the first difference is.
::testing::AssertionResult samePicture(const Frame& a, const Frame& b)
{
    // The loops below take their bounds from a alone, so the sizes must agree before any pixel of
    // b is read.
    if (a.width != b.width || a.height != b.height)
        return ::testing::AssertionFailure()
               << a.width << " x " << a.height << " against " << b.width << " x " << b.height;
    // Rows on the outside and columns on the inside make the reported difference the first one in
    // reading order, top row first.
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return ::testing::AssertionFailure() << "pixel " << x << ", " << y << " is "
                                                     << colourName(a.pixel(x, y)) << " against "
                                                     << colourName(b.pixel(x, y));
    return ::testing::AssertionSuccess();
}

// A default target's screen and palette as they come over the wire.
struct WireFrame {
    // Both buffers start as zeros: each pixel has index 0 and each entry is black, so a test sets
    // only the bytes it is about. The size has to be in parentheses, since braces would make a
    // list holding one element.
    std::vector<std::uint8_t> screen = std::vector<std::uint8_t>(kScreenBytes);
    std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(kPaletteBytes);

    // The parameters follow the wire order, blue before red, the reverse of rgb(). The index must
    // be 0 to 255 because nothing checks it here; entry 7 fills bytes 28 to 31.
    void entry(int i, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t unused = 0)
    {
        palette[i * 4 + 0] = b;
        palette[i * 4 + 1] = g;
        palette[i * 4 + 2] = r;
        palette[i * 4 + 3] = unused;
    }
    // The decoder receives bare pointers without lengths, so a test that replaces the contents of
    // either vector must keep its full size.
    Frame decode() const { return decodeFrame(screen.data(), palette.data()); }
};

TEST(FrameDecoder, MakesA640By480TwentyFourBitImage)
{
    const Frame image = WireFrame{}.decode();
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 480);
    // Three bytes for each of 307,200 pixels, 921,600 in all, with no padding at the end of a row.
    EXPECT_EQ(image.rgb.size(), std::size_t(640 * 480 * 3));
}

// The default target sends indices: the frame carries them, top row
// first, and every palette entry's colour, so the picture can be saved
// with the target's own colour numbers.
TEST(FrameDecoder, CarriesTheIndicesAndThePalette)
{
    const auto t = test::everyByteScreen();
    const Frame image = decodeFrame(t.screen.data(), t.palette.data());
    // These checks are ASSERTs because the code below indexes into both vectors; a wrong size has
    // to end the test before an element outside them is read.
    ASSERT_TRUE(image.indexed());
    ASSERT_EQ(image.indices.size(), kScreenBytes);
    EXPECT_EQ(image.indices, t.screen);
    ASSERT_EQ(image.palette.size(), std::size_t(kPaletteEntries));
    // Blue is at byte i * 4 and red at i * 4 + 2, so the offsets run backwards to suit the
    // red-first rgb(). Entry 5 is read from bytes 22, 21 and 20.
    for (int i = 0; i < kPaletteEntries; ++i)
        EXPECT_EQ(image.palette[std::size_t(i)], rgb(t.palette[i * 4 + 2], t.palette[i * 4 + 1], t.palette[i * 4]))
            << "entry " << i;
    // Three corners and one pixel inside tie the two forms of the picture together: the colour of
    // a pixel must be the palette entry its index names. Pixel 17, 240 has its index at 240 * 640
    // + 17 = 153,617.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{639, 0}, std::pair{17, 240}, std::pair{639, 479}}) {
        const std::uint8_t index = image.indices[std::size_t(y) * 640 + std::size_t(x)];
        EXPECT_EQ(image.pixel(x, y), image.palette[index]) << x << ", " << y;
    }
}

TEST(FrameDecoder, EntryBytesAreBlueGreenRed)
{
    WireFrame f;
    // Four different values make any swap of channels show, and 0x99 would show up if the fourth
    // byte leaked into a colour. The screen is left at zeros, so entry 0 colours the whole
    // picture.
    f.entry(0, 0x10, 0x20, 0x30, 0x99);
    const Frame image = f.decode();
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{639, 0}, std::pair{320, 240}, std::pair{639, 479}})
        EXPECT_EQ(image.pixel(x, y), rgb(0x30, 0x20, 0x10));
}

TEST(FrameDecoder, TheUnusedByteNeverChangesTheResult)
{
    WireFrame a = [] {
        auto t = test::everyByteScreen();
        // WireFrame is an aggregate, so the two vectors replace the zeroed defaults in the order
        // the members are declared: screen, then palette.
        return WireFrame{t.screen, t.palette};
    }();
    WireFrame b = a;
    // The complement flips all eight bits, so the fourth byte of each entry is sure to differ
    // between the two frames whatever it held before; 0x00 becomes 0xFF, for example.
    for (int i = 0; i < 256; ++i)
        b.palette[i * 4 + 3] = std::uint8_t(~a.palette[i * 4 + 3]);
    const Frame first = a.decode(), second = b.decode();
    EXPECT_TRUE(samePicture(first, second));
    // samePicture looks at pixels only, so the palettes carried by the frames need a comparison of
    // their own.
    EXPECT_EQ(first.palette, second.palette);
}

TEST(FrameDecoder, ByteOffsetsMapToPixelsRowByRow)
{
    // Offset is y * 640 + x. The cases sit where a wrong row length would show: 639 ends the first
    // row, 640 begins the second, and 479 * 640 + 639 = 307,199 is the last byte.
    const struct {
        std::size_t offset;
        int x, y;
    } cases[] = {
        {0, 0, 0}, {639, 639, 0}, {640, 0, 1}, {307199, 639, 479}, {640 * 240 + 17, 17, 240},
    };
    for (const auto& c : cases) {
        // A new frame for each case, so the 7 written for an earlier offset cannot colour a pixel
        // of this one.
        WireFrame f;
        f.entry(7, 1, 2, 3);
        f.screen[c.offset] = 7;
        const Frame image = f.decode();
        EXPECT_EQ(image.pixel(c.x, c.y), rgb(3, 2, 1)) << c.offset;
        EXPECT_EQ(image.indices[std::size_t(c.y) * 640 + std::size_t(c.x)], 7) << c.offset;
        // ...and nowhere else: the pixel before it is still entry 0.
        const int beforeX = c.x > 0 ? c.x - 1 : 639, beforeY = c.x > 0 ? c.y : c.y - 1;
        // Offset 0 has no pixel before it: the step back would give row -1. For offset 640, pixel
        // 0, 1, the step back crosses the row end to 639, 0.
        if (c.offset > 0) {
            EXPECT_EQ(image.pixel(beforeX, beforeY), rgb(0, 0, 0)) << c.offset;
        }
    }
}

TEST(FrameDecoder, EveryIndexIncluding255UsesItsOwnEntry)
{
    const auto t = test::everyByteScreen();
    EXPECT_TRUE(samePicture(decodeFrame(t.screen.data(), t.palette.data()), test::expectedImage(t)));

    // Entry 255 is the last one, at bytes 1020 to 1023, so treating 255 as a special index or
    // stopping one entry short would show here.
    WireFrame f;
    f.entry(255, 0xAB, 0xCD, 0xEF);
    f.screen.assign(kScreenBytes, 255);
    EXPECT_EQ(f.decode().pixel(5, 5), rgb(0xEF, 0xCD, 0xAB));
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

TargetProfile profileOf(int w, int h, PixelFormat format, PaletteFormat palette = PaletteFormat::Bgrx,
                        RowOrder rows = RowOrder::TopDown)
{
    // Any setting not passed in keeps its value from vgaTarget(). Formats without a palette can
    // leave the palette argument at its default, as the cases for them expect no palette bytes.
    TargetProfile p = vgaTarget();
    p.width = w;
    p.height = h;
    p.format = format;
    p.paletteFormat = palette;
    p.rows = rows;
    return p;
}

TEST(Widening, RepeatsTheHighBits)
{
    // Each function takes a value of the given number of bits. Both ends of its range are checked,
    // because shifting alone would turn the 5-bit maximum 31 into 248 instead of 255; repeating
    // the high bits fills the gap.
    const struct {
        std::uint8_t (*widen)(unsigned);
        unsigned bits;
    } rules[] = {{widen5, 5}, {widen6, 6}, {widen3, 3}, {widen2, 2}};
    for (const auto& r : rules) {
        EXPECT_EQ(r.widen(0), 0) << r.bits << " bits";
        EXPECT_EQ(r.widen((1u << r.bits) - 1), 255) << r.bits << " bits";
    }
    // Worked by hand: 17 = 10001b -> 10001100b; 33 = 100001b -> 10000110b;
    // 5 = 101b -> 10110110b; 2 = 10b -> 10101010b.
    EXPECT_EQ(widen5(17), 0x8C);
    // 10 = 01010b -> 01010010b, which is 82. In the same way 3-bit 2 = 010b gives 01001001b = 73,
    // and 2-bit 1 = 01b gives 01010101b = 85.
    EXPECT_EQ(widen5(10), 82);
    EXPECT_EQ(widen6(33), 0x86);
    EXPECT_EQ(widen3(5), 0xB6);
    EXPECT_EQ(widen3(2), 73);
    EXPECT_EQ(widen2(2), 0xAA);
    EXPECT_EQ(widen2(1), 85);
}

// Each format, decoded from bytes worked out by hand.
TEST(FormatDecoder, EachFormatFromHandWorkedBytes)
{
    // Positions are those of the decoded picture, counted from its top left, also where the rows
    // are sent bottom-up.
    struct Pixel {
        int x, y;
        Rgb colour;
    };
    // Only the listed pixels are compared, so each list holds those that tell a wrong rule from a
    // right one. In the mono1 case 0xB0 0x40 is 10110000b 01000000b: pixels 0, 2, 3 and 9 are
    // white, and the last six bits are padding. In rgb332, 0xA9 splits into 5, 2 and 1, which
    // widen to 182, 73 and 85.
    const struct {
        const char* name;
        TargetProfile profile;
        std::vector<std::uint8_t> screen, palette;
        std::vector<Pixel> pixels;
    } cases[] = {
        {"indexed8, bgrx palette",
         profileOf(2, 1, PixelFormat::Indexed8),
         {1, 255},
         [] {
             std::vector<std::uint8_t> p(1024);
             p[4] = 0x10, p[5] = 0x20, p[6] = 0x30, p[7] = 0x99;  // entry 1: blue, green, red, unused
             p[1020] = 1, p[1021] = 2, p[1022] = 3;               // entry 255
             return p;
         }(),
         {{0, 0, rgb(0x30, 0x20, 0x10)}, {1, 0, rgb(3, 2, 1)}}},
        {"indexed4, rgb palette, the left pixel in the high nibble, an odd width",
         profileOf(3, 2, PixelFormat::Indexed4, PaletteFormat::Rgb),
         {0x3C, 0x50, 0xF0, 0x00},
         [] {
             // Sixteen entries of three bytes, where entry i is (i * 16, i, 7), so a colour
             // reveals its index. A row of three pixels fills two bytes: 0x3C gives 3 and 12, 0x50
             // gives 5, and its low nibble is padding.
             std::vector<std::uint8_t> p(48);
             for (int i = 0; i < 16; ++i)
                 p[std::size_t(i) * 3] = std::uint8_t(i * 16), p[std::size_t(i) * 3 + 1] = std::uint8_t(i),
                                    p[std::size_t(i) * 3 + 2] = 7;
             return p;
         }(),
         {{0, 0, rgb(48, 3, 7)},
          {1, 0, rgb(192, 12, 7)},
          {2, 0, rgb(80, 5, 7)},
          {0, 1, rgb(240, 15, 7)},
          {2, 1, rgb(0, 0, 7)}}},
        {"indexed4, bgr palette",
         profileOf(2, 1, PixelFormat::Indexed4, PaletteFormat::Bgr),
         {0x01},
         [] {
             // The screen byte 0x01 has 0 in its high nibble and 1 in its low one, so the right
             // pixel takes entry 1, which starts at byte 3.
             std::vector<std::uint8_t> p(48);
             p[3] = 1, p[4] = 2, p[5] = 3;  // entry 1: blue, green, red
             return p;
         }(),
         {{0, 0, rgb(0, 0, 0)}, {1, 0, rgb(3, 2, 1)}}},
        {"indexed8, rgb565le palette, widened",
         profileOf(1, 1, PixelFormat::Indexed8, PaletteFormat::Rgb565le),
         {2},
         [] {
             // 256 entries of two bytes, low byte first, so entry 2 starts at byte 4. Red 17,
             // green 33 and blue 10 then widen to 140, 134 and 82.
             std::vector<std::uint8_t> p(512);
             p[4] = 0x2A, p[5] = 0x8C;  // entry 2: 0x8C2A = red 17, green 33, blue 10
             return p;
         }(),
         {{0, 0, rgb(140, 134, 82)}}},
        {"mono1, the leftmost pixel in bit 7, 1 white, a row of 10 in 2 bytes",
         profileOf(10, 2, PixelFormat::Mono1),
         {0xB0, 0x40, 0x01, 0x80},
         {},
         {{0, 0, rgb(255, 255, 255)},
          {1, 0, rgb(0, 0, 0)},
          {2, 0, rgb(255, 255, 255)},
          {3, 0, rgb(255, 255, 255)},
          {4, 0, rgb(0, 0, 0)},
          {9, 0, rgb(255, 255, 255)},
          {7, 1, rgb(255, 255, 255)},
          {8, 1, rgb(255, 255, 255)},
          {9, 1, rgb(0, 0, 0)}}},
        {"gray8",
         profileOf(2, 1, PixelFormat::Gray8),
         {0x80, 0xFF},
         {},
         {{0, 0, rgb(128, 128, 128)}, {1, 0, rgb(255, 255, 255)}}},
        {"rgb332, red in the top three bits",
         profileOf(3, 1, PixelFormat::Rgb332),
         {0xA9, 0xE0, 0x03},  // 101 010 01; red only; blue only
         {},
         {{0, 0, rgb(182, 73, 85)}, {1, 0, rgb(255, 0, 0)}, {2, 0, rgb(0, 0, 255)}}},
        {"rgb565le",
         profileOf(2, 1, PixelFormat::Rgb565le),
         {0x2A, 0x8C, 0x1F, 0xF8},
         {},
         {{0, 0, rgb(140, 134, 82)}, {1, 0, rgb(255, 0, 255)}}},
        {"rgb565be",
         profileOf(2, 1, PixelFormat::Rgb565be),
         {0x8C, 0x2A, 0x07, 0xE0},
         {},
         {{0, 0, rgb(140, 134, 82)}, {1, 0, rgb(0, 255, 0)}}},
        {"rgb888", profileOf(1, 1, PixelFormat::Rgb888), {0x12, 0x34, 0x56}, {}, {{0, 0, rgb(0x12, 0x34, 0x56)}}},
        {"bgr888", profileOf(1, 1, PixelFormat::Bgr888), {0x12, 0x34, 0x56}, {}, {{0, 0, rgb(0x56, 0x34, 0x12)}}},
        {"bottom-up rows: the first row sent is the bottom one",
         profileOf(1, 3, PixelFormat::Gray8, PaletteFormat::Bgrx, RowOrder::BottomUp),
         {10, 20, 30},
         {},
         {{0, 2, rgb(10, 10, 10)}, {0, 1, rgb(20, 20, 20)}, {0, 0, rgb(30, 30, 30)}}},
        {"bottom-up mono1",
         profileOf(8, 2, PixelFormat::Mono1, PaletteFormat::Bgrx, RowOrder::BottomUp),
         {0x80, 0x01},
         {},
         {{0, 1, rgb(255, 255, 255)}, {7, 1, rgb(0, 0, 0)}, {7, 0, rgb(255, 255, 255)}, {0, 0, rgb(0, 0, 0)}}},
    };
    for (const auto& c : cases) {
        // The decoder gets pointers only, so a table row with too few bytes would make it read
        // past the vector. Both sizes must match the profile before it is called.
        ASSERT_EQ(c.screen.size(), c.profile.screenBytes()) << c.name;
        ASSERT_EQ(c.palette.size(), c.profile.paletteBytes()) << c.name;
        const Frame image = decodeFrame(c.profile, c.screen.data(), c.palette.data());
        ASSERT_EQ(image.width, c.profile.width) << c.name;
        ASSERT_EQ(image.height, c.profile.height) << c.name;
        ASSERT_EQ(image.rgb.size(), image.pixelCount() * 3) << c.name;
        // Indices and palette come with the indexed formats only.
        EXPECT_EQ(image.indexed(), c.profile.indexed()) << c.name;
        EXPECT_EQ(image.palette.size(), std::size_t(c.profile.paletteEntries())) << c.name;
        if (image.indexed()) {
            ASSERT_EQ(image.indices.size(), image.pixelCount()) << c.name;
        }
        for (const Pixel& px : c.pixels) {
            // Comparing names rather than colours makes a failure print something like #8c8652.
            EXPECT_EQ(colourName(image.pixel(px.x, px.y)), colourName(px.colour))
                << c.name << " at " << px.x << ", " << px.y;
            // The inspector's colour of one pixel is the picture's.
            const Rgb one = pixelColour(c.profile, c.screen.data(), c.palette.data(), px.x, px.y);
            EXPECT_EQ(colourName(one), colourName(px.colour)) << c.name << " at " << px.x << ", " << px.y;
            if (image.indexed()) {
                // The index is the one sent, and its entry gives the colour.
                const std::uint8_t index = image.indices[std::size_t(px.y) * std::size_t(image.width) + std::size_t(px.x)];
                // Decoding the whole frame and reading one raw pixel are separate calls, and both
                // must find the same index, including at odd nibbles and in bottom-up rows.
                EXPECT_EQ(index, rawPixel(c.profile, c.screen.data(), px.x, px.y)) << c.name << " at " << px.x;
                EXPECT_EQ(image.palette[index], px.colour) << c.name << " at " << px.x << ", " << px.y;
            }
        }
    }
}

// The raw value the inspector names, as sent.
TEST(FormatDecoder, TheRawValueOfAPixel)
{
    // The same four bytes serve both orders: low byte first, pixel 0 is 0x8C2A; high byte first,
    // pixel 1 is 0x1FF8.
    const std::uint8_t twoBytes[] = {0x2A, 0x8C, 0x1F, 0xF8};
    EXPECT_EQ(rawPixel(profileOf(2, 1, PixelFormat::Rgb565le), twoBytes, 0, 0), 0x8C2Au);
    EXPECT_EQ(rawPixel(profileOf(2, 1, PixelFormat::Rgb565be), twoBytes, 1, 0), 0x1FF8u);
    const std::uint8_t nibbles[] = {0x3C};
    EXPECT_EQ(rawPixel(profileOf(2, 1, PixelFormat::Indexed4), nibbles, 0, 0), 3u);
    EXPECT_EQ(rawPixel(profileOf(2, 1, PixelFormat::Indexed4), nibbles, 1, 0), 12u);
    // 0x40 is 01000000b. Bit 7 belongs to pixel 0 and bit 6 to pixel 1, so only pixel 1 is set.
    const std::uint8_t bits[] = {0x40};
    EXPECT_EQ(rawPixel(profileOf(8, 1, PixelFormat::Mono1), bits, 1, 0), 1u);
    EXPECT_EQ(rawPixel(profileOf(8, 1, PixelFormat::Mono1), bits, 0, 0), 0u);
    // This array hides the function rgb() for the rest of the test. Its first byte becomes the
    // highest one of the raw value, although the format is blue first.
    const std::uint8_t rgb[] = {0x12, 0x34, 0x56};
    EXPECT_EQ(rawPixel(profileOf(1, 1, PixelFormat::Bgr888), rgb, 0, 0), 0x123456u) << "the bytes in the order sent";
    // With bottom-up rows the top row, y = 0, is the last one sent, hence 2 and not 1.
    const std::uint8_t rows[] = {1, 2};
    EXPECT_EQ(rawPixel(profileOf(1, 2, PixelFormat::Gray8, PaletteFormat::Bgrx, RowOrder::BottomUp), rows, 0, 0), 2u);
}

// Every byte value of every format, against the rule worked out per pixel.
TEST(FormatDecoder, EveryByteValueFollowsTheRule)
{
    // 7 is odd, so the first 256 bytes hold each byte value exactly once in a scattered order: 0,
    // 7, 14 and so on. The 512 bytes also make 256 pixels of two bytes.
    std::vector<std::uint8_t> all(512);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = std::uint8_t(i * 7 + i / 256);
    {
        // The format has no palette, so a null pointer stands in for it.
        const Frame image = decodeFrame(profileOf(256, 1, PixelFormat::Rgb332), all.data(), nullptr);
        for (unsigned x = 0; x < 256; ++x) {
            const unsigned v = all[x];
            // For 0xA9 this gives 5, 2 and 1. Multiplying the two blue bits by 85 is the same as
            // repeating them four times: 0, 85, 170, 255.
            const unsigned r = v >> 5, g = (v >> 2) & 7, b = v & 3;
            EXPECT_EQ(image.pixel(int(x), 0),
                      rgb(int((r << 5) | (r << 2) | (r >> 1)), int((g << 5) | (g << 2) | (g >> 1)), int(b * 85)))
                << v;
        }
    }
    {
        const Frame image = decodeFrame(profileOf(256, 1, PixelFormat::Rgb565le), all.data(), nullptr);
        for (unsigned x = 0; x < 256; ++x) {
            // The low byte comes first. The first pixel is made of 0 and 7, so v is 0x0700: red
            // and blue are 0, green is 56 and widens to 224 | 3 = 227.
            const unsigned v = all[2 * x] | unsigned(all[2 * x + 1]) << 8;
            const unsigned r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            EXPECT_EQ(image.pixel(int(x), 0),
                      rgb(int((r << 3) | (r >> 2)), int((g << 2) | (g >> 4)), int((b << 3) | (b >> 2))))
                << v;
        }
    }
}

// Rows decoded one at a time as they arrive, in the order sent, make the
// same frame as the whole screen decoded at once: colours, indices, palette.
TEST(FormatDecoder, RowByRowMakesTheWholeFrame)
{
    // The five 4-bit pixels of the first profile take three bytes a row, so a row's start must be
    // found by whole bytes. Two of the three profiles are bottom-up, where the first row sent
    // belongs at the bottom.
    const TargetProfile profiles[] = {
        profileOf(5, 4, PixelFormat::Indexed4, PaletteFormat::Rgb, RowOrder::BottomUp),
        profileOf(3, 3, PixelFormat::Indexed8),
        profileOf(4, 3, PixelFormat::Rgb565be, PaletteFormat::Bgrx, RowOrder::BottomUp),
    };
    for (const TargetProfile& p : profiles) {
        // The Rgb565be profile has no palette bytes, so its palette vector is empty and the loop
        // filling it does nothing.
        std::vector<std::uint8_t> screen(p.screenBytes()), palette(p.paletteBytes());
        // An odd factor keeps the first 256 bytes all different (11, 48, 85, ...), so a row
        // decoded from the wrong place does not pass by chance.
        for (std::size_t i = 0; i < screen.size(); ++i)
            screen[i] = std::uint8_t(i * 37 + 11);
        for (std::size_t i = 0; i < palette.size(); ++i)
            palette[i] = std::uint8_t(i * 13 + 5);
        const Frame whole = decodeFrame(p, screen.data(), palette.data());
        // This frame is given its size only. The indices and palette compared below have to come
        // from the decodeRows calls.
        Frame rows(p.width, p.height);
        for (int row = 0; row < p.height; ++row)
            decodeRows(p, screen.data(), palette.data(), rows, row, 1);
        const std::string name(pixelFormatName(p.format));
        EXPECT_TRUE(samePicture(rows, whole)) << name;
        EXPECT_EQ(rows.indices, whole.indices) << name;
        EXPECT_EQ(rows.palette, whole.palette) << name;
    }
}

}  // namespace
}  // namespace tavrin
