/*
 * Encodes and decodes pictures by calling libjpeg directly, and makes noise pictures to feed it.
 * The encoding and decoding functions each keep the libjpeg struct and an Errors on their own
 * stack and pass both to a helper that makes the calls in order. An error in any of those calls
 * jumps back into the helper, which returns false, and the outer function then destroys the
 * libjpeg object either way.
 */
#include "support/libjpeg_pictures.h"

// jpeglib.h wants size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <random>

namespace tavrin::test {
namespace {

// The manager must stay the first member: libjpeg hands the callbacks only a pointer to it, which
// they cast back to Errors.
struct Errors {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    std::string message;
};

// libjpeg requires that error_exit does not return; the jump makes setjmp in the running helper
// return 1.
void keepAndJump(j_common_ptr info)
{
    auto* errors = reinterpret_cast<Errors*>(info->err);
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    errors->message = text;
    std::longjmp(errors->back, 1);
}

// Warnings (level -1) are counted by libjpeg itself; their words are kept.
void keepWarning(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    auto* errors = reinterpret_cast<Errors*>(info->err);
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    errors->message = text;
    // This handler replaces libjpeg's default one, so the count that ends up in
    // LibjpegDecoded::warnings is raised here.
    ++info->err->num_warnings;
}

// Every libjpeg call of one picture, in a function with nothing to destroy,
// so that the jump back on an error skips no destructor.
bool compress(jpeg_compress_struct* info, Errors* errors, const Frame& picture, JpegLayout layout, int quality,
              unsigned char** out, unsigned long* outSize)
{
    // Set before the create call, which can itself report an error.
    if (setjmp(errors->back))
        return false;
    jpeg_create_compress(info);
    jpeg_mem_dest(info, out, outSize);
    info->image_width = JDIMENSION(picture.width);
    info->image_height = JDIMENSION(picture.height);
    info->input_components = 3;
    info->in_color_space = JCS_RGB;
    // Needs in_color_space already set, and overwrites quality, scan and restart settings, so
    // those follow it.
    jpeg_set_defaults(info);
    jpeg_set_quality(info, quality, TRUE);
    if (layout == JpegLayout::Progressive)
        jpeg_simple_progression(info);
    if (layout == JpegLayout::Restarts)
        info->restart_interval = 1;
    jpeg_start_compress(info, TRUE);
    while (info->next_scanline < info->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.row(int(info->next_scanline)));
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    return true;
}

bool decompress(jpeg_decompress_struct* info, Errors* errors, std::span<const std::uint8_t> jpeg, LibjpegDecoded* d)
{
    if (setjmp(errors->back))
        return false;
    jpeg_create_decompress(info);
    jpeg_mem_src(info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(info, TRUE);
    // jpeg_read_header picks a default output colour space, so this must come after it and before
    // the start, which fixes the output size.
    info->out_color_space = JCS_RGB;
    jpeg_start_decompress(info);
    d->width = int(info->output_width);
    d->height = int(info->output_height);
    d->picture = Frame(d->width, d->height);
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = d->picture.row(int(info->output_scanline));
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    return true;
}

}  // namespace

std::vector<std::uint8_t> libjpegEncode(const Frame& picture, JpegLayout layout, int quality)
{
    jpeg_compress_struct info{};
    Errors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = keepAndJump;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const bool done = compress(&info, &errors, picture, layout, quality, &out, &outSize);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes;
    if (done && out)
        bytes.assign(out, out + outSize);
    std::free(out);
    return bytes;
}

LibjpegDecoded libjpegDecode(std::span<const std::uint8_t> jpeg)
{
    LibjpegDecoded d;
    jpeg_decompress_struct info{};
    Errors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = keepAndJump;
    errors.manager.emit_message = keepWarning;
    // An error partway through the rows leaves decoded false but the size set and the picture
    // partly filled.
    d.decoded = decompress(&info, &errors, jpeg, &d);
    d.warnings = errors.manager.num_warnings;
    d.message = errors.message;
    jpeg_destroy_decompress(&info);
    return d;
}

Frame noisyPicture(int width, int height, std::uint32_t seed)
{
    Frame picture(width, height);
    std::mt19937 random(seed);
    // Keeps the low 8 bits of each draw; the standard fixes mt19937's sequence, so a seed gives
    // the same picture everywhere.
    for (std::uint8_t& b : picture.rgb)
        b = std::uint8_t(random());
    return picture;
}

}  // namespace tavrin::test
