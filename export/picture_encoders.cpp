#include "export/picture_encoders.h"

#include <cstring>

namespace tavrin {
namespace {

// Appends values least significant byte first, as BMP and little-endian
// TIFF store them.
class LittleEndian {
public:
    explicit LittleEndian(std::vector<std::uint8_t>& out) : out_(out) {}
    LittleEndian& u16(std::uint32_t v)
    {
        out_.push_back(std::uint8_t(v));
        out_.push_back(std::uint8_t(v >> 8));
        return *this;
    }
    LittleEndian& u32(std::uint32_t v)
    {
        for (int shift = 0; shift < 32; shift += 8)
            out_.push_back(std::uint8_t(v >> shift));
        return *this;
    }

private:
    std::vector<std::uint8_t>& out_;
};

bool refuse(std::string* reason, const char* why)
{
    if (reason)
        *reason = why;
    return false;
}

constexpr std::uint32_t kBmpHeaders = 14 + 40;

// BITMAPFILEHEADER and BITMAPINFOHEADER: no compression, rows bottom-up.
void putBmpHeaders(std::vector<std::uint8_t>& out, const Frame& image, std::uint32_t bitsPerPixel,
                   std::uint32_t colours, std::uint32_t pixelBytes, std::int32_t dotsPerMetre)
{
    const std::uint32_t pixelsAt = kBmpHeaders + colours * 4;
    out.push_back('B');
    out.push_back('M');
    LittleEndian(out)
        .u32(pixelsAt + pixelBytes)  // file size
        .u32(0)                      // reserved
        .u32(pixelsAt)
        .u32(40)  // BITMAPINFOHEADER
        .u32(std::uint32_t(image.width))
        .u32(std::uint32_t(image.height))  // positive: bottom row first
        .u16(1)                            // planes
        .u16(bitsPerPixel)
        .u32(0)  // BI_RGB: no compression
        .u32(pixelBytes)
        .u32(std::uint32_t(dotsPerMetre))
        .u32(std::uint32_t(dotsPerMetre))
        .u32(colours)   // colours used
        .u32(colours);  // important colours: as many
}

}  // namespace

std::vector<std::uint8_t> encodeBmp(const Frame& image, std::string* /*reason*/)
{
    const std::uint32_t width = std::uint32_t(image.width), height = std::uint32_t(image.height);
    const std::uint32_t rowBytes = (width * 3 + 3) & ~3u;
    const std::uint32_t pixelBytes = rowBytes * height;
    constexpr std::int32_t kDotsPerMetre = 3780;  // 96 dots an inch

    std::vector<std::uint8_t> bmp;
    bmp.reserve(kBmpHeaders + pixelBytes);
    putBmpHeaders(bmp, image, 24, 0, pixelBytes, kDotsPerMetre);
    bmp.resize(kBmpHeaders + pixelBytes);  // the padding stays zero
    std::uint8_t* pixels = bmp.data() + kBmpHeaders;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = image.row(int(height - 1 - y));
        std::uint8_t* out = pixels + std::size_t(y) * rowBytes;
        for (std::uint32_t x = 0; x < width; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    return bmp;
}

std::vector<std::uint8_t> encodeIndexedBmp(const Frame& image, std::string* reason)
{
    if (!image.indexed() || image.palette.empty() || image.palette.size() > 256) {
        refuse(reason, "the picture has no palette of 1 to 256 colours");
        return {};
    }
    const std::uint32_t width = std::uint32_t(image.width), height = std::uint32_t(image.height);
    const auto colours = std::uint32_t(image.palette.size());
    // Sixteen colours or fewer fit four bits a pixel.
    const std::uint32_t bits = colours <= 16 ? 4 : 8;
    const std::uint32_t rowBytes = ((width * bits + 7) / 8 + 3) & ~3u;
    const std::uint32_t pixelBytes = rowBytes * height;
    // What indexed BMPs have always said: 100 dots an inch.
    constexpr std::int32_t kDotsPerMetre = 3937;

    std::vector<std::uint8_t> bmp;
    bmp.reserve(kBmpHeaders + colours * 4 + pixelBytes);
    putBmpHeaders(bmp, image, bits, colours, pixelBytes, kDotsPerMetre);
    for (const Rgb& c : image.palette) {
        bmp.push_back(c[2]);
        bmp.push_back(c[1]);
        bmp.push_back(c[0]);
        bmp.push_back(0);
    }
    const std::size_t pixelsAt = bmp.size();
    bmp.resize(pixelsAt + pixelBytes);  // the padding stays zero
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = image.indices.data() + std::size_t(height - 1 - y) * width;
        std::uint8_t* out = bmp.data() + pixelsAt + std::size_t(y) * rowBytes;
        if (bits == 8) {
            std::memcpy(out, in, width);
        } else {
            for (std::uint32_t x = 0; x < width; ++x)
                out[x / 2] |= std::uint8_t((x & 1) ? in[x] & 0x0F : (in[x] & 0x0F) << 4);
        }
    }
    return bmp;
}

std::vector<std::uint8_t> encodePpm(const Frame& image, std::string* /*reason*/)
{
    const std::string header = "P6\n" + std::to_string(image.width) + ' ' + std::to_string(image.height) + "\n255\n";
    std::vector<std::uint8_t> ppm;
    ppm.reserve(header.size() + image.rgb.size());
    ppm.insert(ppm.end(), header.begin(), header.end());
    ppm.insert(ppm.end(), image.rgb.begin(), image.rgb.end());
    return ppm;
}

std::vector<std::uint8_t> encodeTiff(const Frame& image, std::string* /*reason*/)
{
    // The header, then the IFD, then what its entries point at, then the
    // pixels: every offset is known before anything is written.
    constexpr std::uint32_t kEntries = 13;
    constexpr std::uint32_t kIfdAt = 8;
    constexpr std::uint32_t kBitsAt = kIfdAt + 2 + kEntries * 12 + 4;
    constexpr std::uint32_t kXResolutionAt = kBitsAt + 6;
    constexpr std::uint32_t kYResolutionAt = kXResolutionAt + 8;
    constexpr std::uint32_t kPixelsAt = kYResolutionAt + 8;
    const auto pixelBytes = std::uint32_t(image.rgb.size());
    enum Type : std::uint32_t { Short = 3, Long = 4, Rational = 5 };

    std::vector<std::uint8_t> tiff;
    tiff.reserve(kPixelsAt + pixelBytes);
    LittleEndian le(tiff);
    tiff.push_back('I');
    tiff.push_back('I');
    le.u16(42).u32(kIfdAt);
    le.u16(kEntries);
    // Tag, type, count, then the value itself where it fits four bytes
    // (a short in the first two), else where it is.
    auto entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t value) {
        le.u16(tag).u16(type).u32(count);
        if (type == Short && count == 1)
            le.u16(value).u16(0);
        else
            le.u32(value);
    };
    entry(256, Long, 1, std::uint32_t(image.width));   // ImageWidth
    entry(257, Long, 1, std::uint32_t(image.height));  // ImageLength
    entry(258, Short, 3, kBitsAt);                     // BitsPerSample: 8, 8, 8
    entry(259, Short, 1, 1);                           // Compression: none
    entry(262, Short, 1, 2);                           // PhotometricInterpretation: RGB
    entry(273, Long, 1, kPixelsAt);                    // StripOffsets: one strip
    entry(277, Short, 1, 3);                           // SamplesPerPixel
    entry(278, Long, 1, std::uint32_t(image.height));  // RowsPerStrip: all of them
    entry(279, Long, 1, pixelBytes);                   // StripByteCounts
    entry(282, Rational, 1, kXResolutionAt);           // XResolution
    entry(283, Rational, 1, kYResolutionAt);           // YResolution
    entry(284, Short, 1, 1);                           // PlanarConfiguration: R, G, B together
    entry(296, Short, 1, 2);                           // ResolutionUnit: inch
    le.u32(0);                                         // no further IFD
    le.u16(8).u16(8).u16(8);
    le.u32(96).u32(1);  // 96 dots an inch, as the BMP says
    le.u32(96).u32(1);
    tiff.insert(tiff.end(), image.rgb.begin(), image.rgb.end());
    return tiff;
}

}  // namespace tavrin
