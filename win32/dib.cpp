/*
 * Converts a frame's red, green, blue rows into the padded blue, green, red rows of a Windows
 * bitmap. A null frame gives a header with no bits.
 */
#include "win32/dib.h"

namespace tavrin::win32 {

Dib dibFromFrame(const Frame& frame, RowOrder order)
{
    Dib dib;
    BITMAPINFOHEADER& h = dib.info.bmiHeader;
    h.biSize = sizeof h;
    h.biWidth = frame.width;
    // A negative height is how the format says that the top row comes first.
    h.biHeight = order == RowOrder::TopDown ? -frame.height : frame.height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
    if (frame.isNull())
        return dib;
    // Rounded up to a multiple of four: 5 pixels take 15 bytes, 15 + 3 is 18, and the mask leaves
    // 16.
    const std::size_t stride = (std::size_t(frame.width) * 3 + 3) & ~std::size_t(3);
    h.biSizeImage = DWORD(stride * std::size_t(frame.height));
    dib.bits.assign(h.biSizeImage, 0);
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* from = frame.row(y);
        const int row = order == RowOrder::TopDown ? y : frame.height - 1 - y;
        std::uint8_t* to = dib.bits.data() + std::size_t(row) * stride;
        for (int x = 0; x < frame.width; ++x) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to += 3;
            from += 3;
        }
    }
    return dib;
}

}  // namespace tavrin::win32
