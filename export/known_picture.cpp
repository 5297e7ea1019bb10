#include "export/known_picture.h"

#include <cstring>

#include "codecs/jpeg_functions.h"
#include "export/picture_readers.h"
#include "codecs/png_functions.h"
#include "codecs/tiff_functions.h"

namespace tavrin {
namespace {

// The length test comes first so that memcmp stays inside a short span. n is passed because the
// TIFF signatures contain a zero byte, where strlen would stop.
bool startsWith(std::span<const std::uint8_t> b, const char* start, std::size_t n)
{
    return b.size() >= n && std::memcmp(b.data(), start, n) == 0;
}

PictureReader readerFor(const char* format)
{
    if (!format)
        return nullptr;
    const std::string_view f = format;
    if (f == "png")
        return readPng;
    if (f == "bmp")
        return readBmp;
    if (f == "pgm" || f == "ppm")
        return readNetpbm;
    if (f == "tiff")
        return readTiff;
    // Only "jpeg" is left here. A new name in knownPictureFormat needs its own branch above, or
    // its files would go to the JPEG reader.
    return readJpeg;
}

std::optional<Frame> read(std::span<const std::uint8_t> bytes, bool headerOnly, std::string* reason)
{
    const PictureReader reader = readerFor(knownPictureFormat(bytes));
    if (!reader) {
        if (reason)
            *reason = kNotAKnownPicture;
        return std::nullopt;
    }
    return reader(bytes, headerOnly, reason);
}

}  // namespace

const char* knownPictureFormat(std::span<const std::uint8_t> b)
{
    if (startsWith(b, "\x89PNG\r\n\x1a\n", 8))
        return "png";
    if (startsWith(b, "BM", 2))
        return "bmp";
    if (b.size() >= 2 && b[0] == 'P' && (b[1] == '2' || b[1] == '5'))
        return "pgm";
    if (b.size() >= 2 && b[0] == 'P' && (b[1] == '3' || b[1] == '6'))
        return "ppm";
    // The number 42 ('*') in two bytes: low byte first after II, high byte first after MM.
    if (startsWith(b, "II*\0", 4) || startsWith(b, "MM\0*", 4))
        return "tiff";
    if (startsWith(b, "\xFF\xD8\xFF", 3))
        return "jpeg";
    return nullptr;
}

std::optional<PictureSize> knownPictureSize(std::span<const std::uint8_t> bytes, std::string* reason)
{
    const std::optional<Frame> sized = read(bytes, true, reason);
    if (!sized)
        return std::nullopt;
    return PictureSize{sized->width, sized->height};
}

std::optional<Frame> readKnownPicture(std::span<const std::uint8_t> bytes, std::string* reason)
{
    return read(bytes, false, reason);
}

}  // namespace tavrin

namespace tavrin {

std::string pictureLibraryProblem(std::span<const std::uint8_t> bytes)
{
    const char* format = knownPictureFormat(bytes);
    if (!format)
        return {};
    const std::string_view f = format;
    std::string reason;
    // BMP, PGM and PPM are read without a library, so they count as loaded.
    const bool loaded = f == "png"    ? pngFunctions(&reason) != nullptr
                        : f == "jpeg" ? jpegFunctions(&reason) != nullptr
                        : f == "tiff" ? tiffFunctions(&reason) != nullptr
                                      : true;
    return loaded ? std::string() : reason;
}

}  // namespace tavrin
