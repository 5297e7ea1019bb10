#include "capture/partial_frame.h"

#include <algorithm>
#include <vector>

#include "capture/frame_decoder.h"

namespace tavrin {

Rgb missingPixel(int x, int y)
{
    return ((x + y) / kMissingStripeWidth) % 2 ? kMissingGround : kMissingStripe;
}

BrokeOffAt brokeOffAt(const TargetProfile& p, std::size_t arrived)
{
    const std::size_t rowBytes = p.rowBytes();
    const int row = int(arrived / rowBytes);
    // A pixel counts as come only when all its bits have.
    const int column = int((arrived % rowBytes) * 8 / std::size_t(p.bitsPerPixel()));
    return {row, std::min(column, p.width)};
}

Frame decodePartialFrame(const RawFrame& frame)
{
    const TargetProfile& p = frame.profile;
    // A JPEG cut short has no rows to show as far as they came.
    if (p.variableLength())
        return Frame();
    Frame image;
    if (frame.paletteArrived == frame.palette.size()) {
        image = decodeFrame(frame);
    } else {
        // An indexed format's index as a grey in a palette of the profile's
        // own format: pixels keep their pattern without the palette.
        TargetProfile grey = p;
        grey.paletteFormat = PaletteFormat::Rgb;
        const int entries = p.paletteEntries();
        std::vector<std::uint8_t> levels(std::size_t(entries) * 3);
        for (int i = 0; i < entries; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                levels[std::size_t(i) * 3 + c] = std::uint8_t(i * 255 / (entries - 1));
        image = decodeFrame(grey, frame.screen.data(), levels.data());
    }
    if (image.isNull() || frame.complete())
        return image;
    // Grey levels and stripes are no indices the target sent.
    image.indices.clear();
    image.palette.clear();
    if (frame.screenArrived >= frame.screen.size())
        return image;
    const BrokeOffAt at = brokeOffAt(p, frame.screenArrived);
    for (int row = at.wireRow; row < p.height; ++row) {
        const int y = p.rows == RowOrder::TopDown ? row : p.height - 1 - row;
        for (int x = row == at.wireRow ? at.column : 0; x < p.width; ++x)
            image.setPixel(x, y, missingPixel(x, y));
    }
    return image;
}

}  // namespace tavrin
