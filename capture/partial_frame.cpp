#include "capture/partial_frame.h"

#include <array>

#include "capture/frame_decoder.h"
#include "capture/screen_format.h"

namespace tavrin {

QRgb missingPixel(int x, int y)
{
    return ((x + y) / kMissingStripeWidth) % 2 ? kMissingGround : kMissingStripe;
}

QImage decodePartialFrame(const RawFrame& frame)
{
    QImage image;
    if (frame.paletteArrived == frame.palette.size()) {
        image = decodeFrame(frame.screen.data(), frame.palette.data());
    } else {
        // The index as a grey: pixels keep their pattern without a palette.
        std::array<std::uint8_t, kPaletteBytes> grey{};
        for (int i = 0; i < kPaletteEntries; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                grey[std::size_t(i) * kPaletteEntryBytes + c] = std::uint8_t(i);
        image = decodeFrame(frame.screen.data(), grey.data());
    }
    if (image.isNull())
        return image;
    for (std::size_t at = frame.screenArrived; at < kScreenBytes; ++at) {
        const int x = int(at % kScreenWidth), y = int(at / kScreenWidth);
        const QRgb c = missingPixel(x, y);
        std::uint8_t* px = image.scanLine(y) + x * 3;
        px[0] = std::uint8_t(qRed(c));
        px[1] = std::uint8_t(qGreen(c));
        px[2] = std::uint8_t(qBlue(c));
    }
    return image;
}

}  // namespace tavrin
