// Frame decoding: which byte colours which pixel, and with what.
#include <gtest/gtest.h>

#include <vector>

#include "capture/frame_decoder.h"
#include "capture/screen_format.h"
#include "support/frames.h"

namespace tavrin {
namespace {

struct Frame {
    std::vector<std::uint8_t> screen = std::vector<std::uint8_t>(kScreenBytes);
    std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(kPaletteBytes);

    void entry(int i, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t unused = 0)
    {
        palette[i * 4 + 0] = b;
        palette[i * 4 + 1] = g;
        palette[i * 4 + 2] = r;
        palette[i * 4 + 3] = unused;
    }
    QImage decode() const { return decodeFrame(screen.data(), palette.data()); }
};

TEST(FrameDecoder, MakesA640By480TwentyFourBitImage)
{
    const QImage image = Frame{}.decode();
    EXPECT_EQ(image.size(), QSize(640, 480));
    EXPECT_EQ(image.depth(), 24);
    EXPECT_FALSE(image.hasAlphaChannel());
}

TEST(FrameDecoder, EntryBytesAreBlueGreenRed)
{
    Frame f;
    f.entry(0, 0x10, 0x20, 0x30, 0x99);
    const QImage image = f.decode();
    for (QPoint p : {QPoint(0, 0), QPoint(639, 0), QPoint(320, 240), QPoint(639, 479)})
        EXPECT_EQ(image.pixel(p), qRgb(0x30, 0x20, 0x10));
}

TEST(FrameDecoder, TheUnusedByteNeverChangesTheResult)
{
    Frame a = [] {
        auto t = test::everyByteScreen();
        return Frame{t.screen, t.palette};
    }();
    Frame b = a;
    for (int i = 0; i < 256; ++i)
        b.palette[i * 4 + 3] = std::uint8_t(~a.palette[i * 4 + 3]);
    EXPECT_EQ(a.decode(), b.decode());
}

TEST(FrameDecoder, ByteOffsetsMapToPixelsRowByRow)
{
    const struct {
        std::size_t offset;
        QPoint pixel;
    } cases[] = {
        {0, {0, 0}}, {639, {639, 0}}, {640, {0, 1}}, {307199, {639, 479}}, {640 * 240 + 17, {17, 240}},
    };
    for (const auto& c : cases) {
        Frame f;
        f.entry(7, 1, 2, 3);
        f.screen[c.offset] = 7;
        const QImage image = f.decode();
        EXPECT_EQ(image.pixel(c.pixel), qRgb(3, 2, 1)) << c.offset;
        // ...and nowhere else: the pixel before it is still entry 0.
        const QPoint before = c.pixel.x() > 0 ? c.pixel - QPoint(1, 0) : QPoint(639, c.pixel.y() - 1);
        if (c.offset > 0) {
            EXPECT_EQ(image.pixel(before), qRgb(0, 0, 0)) << c.offset;
        }
    }
}

TEST(FrameDecoder, EveryIndexIncluding255UsesItsOwnEntry)
{
    const auto t = test::everyByteScreen();
    EXPECT_EQ(decodeFrame(t.screen.data(), t.palette.data()), test::expectedImage(t));

    Frame f;
    f.entry(255, 0xAB, 0xCD, 0xEF);
    f.screen.assign(kScreenBytes, 255);
    EXPECT_EQ(f.decode().pixel(5, 5), qRgb(0xEF, 0xCD, 0xAB));
}

}  // namespace
}  // namespace tavrin
