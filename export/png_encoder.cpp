#include "export/png_encoder.h"
#include "codecs/png_functions.h"

#include <zlib.h>

#include <csetjmp>
#include <cstring>

namespace tavrin {
namespace {

// libpng, loaded by the entry points below before anything here runs.
const PngFunctions& lib()
{
    return *pngFunctions(nullptr);
}

// What a write hands libpng: where the bytes go, and where libpng's
// complaint is kept (it reports errors by calling back, then jumping out).
struct PngOutput {
    std::vector<std::uint8_t>* bytes;
    char error[200];
};

void onError(png_structp png, png_const_charp message)
{
    auto* out = static_cast<PngOutput*>(lib().png_get_error_ptr(png));
    std::strncpy(out->error, message ? message : "unknown error", sizeof out->error - 1);
    out->error[sizeof out->error - 1] = '\0';
    lib().png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void onWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<PngOutput*>(lib().png_get_io_ptr(png));
    out->bytes->insert(out->bytes->end(), data, data + length);
}

void onFlush(png_structp) {}

struct Layout {
    int colourType;
    const std::uint8_t* rows;  // top row first
    std::size_t rowBytes;
    const png_color* palette;  // colour type 3 only
    int paletteSize;
};

// Everything libpng does for one file, in a function with nothing to
// destroy, so its jump back here on an error skips no destructor.
bool writePng(png_structp png, png_infop info, const Frame& image, const Layout& layout)
{
    if (setjmp(pngJumpBuffer(lib(), png)))
        return false;
    lib().png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, layout.colourType,
                       PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout.colourType == PNG_COLOR_TYPE_PALETTE) {
        lib().png_set_PLTE(png, info, layout.palette, layout.paletteSize);
        // Palette pictures gain little from the other filters.
        lib().png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    } else {
        // A frame buffer's flat areas, lines and text are predicted as well
        // from the left and from above as by every filter libpng knows
        // (the test screen: 4,570 bytes against 4,583), and trying only
        // these three takes a quarter less time after the frame's end.
        lib().png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_SUB | PNG_FILTER_UP);
    }
    lib().png_set_compression_level(png, 6);
    lib().png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    lib().png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        lib().png_write_row(png, layout.rows + std::size_t(y) * layout.rowBytes);
    lib().png_write_end(png, nullptr);
    return true;
}

std::vector<std::uint8_t> encode(const Frame& image, const Layout& layout, std::string* reason)
{
    if (!pngFunctions(reason))
        return {};
    std::vector<std::uint8_t> bytes;
    // Room for a picture that does not compress at all, so the bytes are
    // never copied as they grow.
    bytes.reserve(std::size_t(image.height) * (layout.rowBytes + 1) + 4096);
    PngOutput out{&bytes, {}};
    png_structp png = lib().png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, onError, onWarning);
    png_infop info = png ? lib().png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info) {
        lib().png_set_write_fn(png, &out, onWrite, onFlush);
        written = writePng(png, info, image, layout);
    } else {
        std::strcpy(out.error, "out of memory");
    }
    lib().png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (written)
        return bytes;
    if (reason)
        *reason = out.error;
    return {};
}

}  // namespace

std::vector<std::uint8_t> encodeIndexedPng(const Frame& image, std::string* reason)
{
    if (!image.indexed() || image.palette.empty() || image.palette.size() > 256) {
        if (reason)
            *reason = "the picture has no palette of 1 to 256 colours";
        return {};
    }
    std::vector<png_color> palette;
    for (const Rgb& c : image.palette)
        palette.push_back({c[0], c[1], c[2]});
    return encode(
        image,
        {PNG_COLOR_TYPE_PALETTE, image.indices.data(), std::size_t(image.width), palette.data(), int(palette.size())},
        reason);
}

std::vector<std::uint8_t> encodeRgbPng(const Frame& image, std::string* reason)
{
    return encode(image, {PNG_COLOR_TYPE_RGB, image.rgb.data(), image.rowBytes(), nullptr, 0}, reason);
}

}  // namespace tavrin
