// PNG files read through libpng.

#include <csetjmp>
#include <cstring>
#include <vector>

#include "export/picture_readers.h"
#include "codecs/png_functions.h"
#include "export/reader_common.h"

namespace tavrin {
namespace {

// libpng, loaded by the entry points below before anything here runs.
const PngFunctions& lib()
{
    return *pngFunctions(nullptr);
}

struct PngInput {
    std::span<const std::uint8_t> bytes;
    std::size_t at;
    char error[200];
};

void onError(png_structp png, png_const_charp message)
{
    auto* in = static_cast<PngInput*>(lib().png_get_error_ptr(png));
    std::strncpy(in->error, message ? message : "unknown error", sizeof in->error - 1);
    in->error[sizeof in->error - 1] = '\0';
    lib().png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void onRead(png_structp png, png_bytep data, png_size_t length)
{
    auto* in = static_cast<PngInput*>(lib().png_get_io_ptr(png));
    if (length > in->bytes.size() - in->at)
        lib().png_error(png, "the file ends before the picture does");
    std::memcpy(data, in->bytes.data() + in->at, length);
    in->at += length;
}

struct Size {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
};

// The header, then (once the frame is made) the pixels, each in a function
// with nothing to destroy, so libpng's jump back on an error skips no
// destructor.
bool readHeader(png_structp png, png_infop info, Size* size)
{
    if (setjmp(pngJumpBuffer(lib(), png)))
        return false;
    lib().png_read_info(png, info);
    size->width = lib().png_get_image_width(png, info);
    size->height = lib().png_get_image_height(png, info);
    return true;
}

// `rows` has a pointer to each of the frame's rows.
bool readPixels(png_structp png, png_infop info, std::size_t rowBytes, png_bytepp rows)
{
    if (setjmp(pngJumpBuffer(lib(), png)))
        return false;
    // Whatever the file holds, 8-bit red, green, blue comes out: a palette
    // looked up, grey copied to all three, 16 bits scaled to 8, alpha
    // (and a transparent colour) dropped.
    lib().png_set_expand(png);
    lib().png_set_scale_16(png);
    lib().png_set_strip_alpha(png);
    lib().png_set_gray_to_rgb(png);
    lib().png_set_interlace_handling(png);
    lib().png_read_update_info(png, info);
    if (lib().png_get_rowbytes(png, info) != rowBytes)
        lib().png_error(png, "its rows do not come out as red, green and blue");
    lib().png_read_image(png, rows);
    lib().png_read_end(png, nullptr);
    return true;
}

// Reads with `png` and `info`, which the caller destroys.
std::optional<Frame> readWith(png_structp png, png_infop info, PngInput& in, bool headerOnly, std::string* reason)
{
    constexpr std::string_view kPng = "PNG";
    lib().png_set_read_fn(png, &in, onRead);
    Size size;
    if (!readHeader(png, info, &size))
        return picture_reading::unreadable(reason, kPng, in.error);
    // The pixel count is checked before anything is allocated.
    if (const std::string problem = picture_reading::sizeProblem(size.width, size.height); !problem.empty())
        return picture_reading::unreadable(reason, kPng, problem);
    Frame frame;
    if (headerOnly) {
        frame.width = int(size.width);
        frame.height = int(size.height);
        return frame;
    }
    frame = Frame(int(size.width), int(size.height));
    std::vector<png_bytep> rows(std::size_t(frame.height));
    for (int y = 0; y < frame.height; ++y)
        rows[std::size_t(y)] = frame.row(y);
    if (!readPixels(png, info, frame.rowBytes(), rows.data()))
        return picture_reading::unreadable(reason, kPng, in.error);
    return frame;
}

}  // namespace

std::optional<Frame> readPng(std::span<const std::uint8_t> bytes, bool headerOnly, std::string* reason)
{
    std::string missing;
    if (!pngFunctions(&missing))
        return picture_reading::unreadable(reason, "PNG", missing);
    PngInput in{bytes, 0, {}};
    struct Reader {
        png_structp png;
        png_infop info;
        ~Reader() { lib().png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr); }
    } r{lib().png_create_read_struct(PNG_LIBPNG_VER_STRING, &in, onError, onWarning), nullptr};
    if (r.png)
        r.info = lib().png_create_info_struct(r.png);
    if (!r.info)
        return picture_reading::unreadable(reason, "PNG", "out of memory");
    return readWith(r.png, r.info, in, headerOnly, reason);
}

}  // namespace tavrin
