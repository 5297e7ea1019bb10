// JPEG files read through libjpeg.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// After jpeglib.h: the message codes.
#include <jerror.h>

#include <csetjmp>
#include <vector>

#include "codecs/jpeg_errors.h"
#include "codecs/jpeg_functions.h"
#include "export/picture_readers.h"
#include "export/reader_common.h"

namespace tavrin {
namespace {

// libjpeg, loaded by the entry points below before anything here runs.
const JpegFunctions& lib()
{
    return *jpegFunctions(nullptr);
}

constexpr std::string_view kJpeg = "JPEG";

// Warnings pass, but for one: data that ends early, which libjpeg would
// fill in with grey. A known-good picture must be whole.
void onMessage(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
        auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
        std::snprintf(errors->message, sizeof errors->message, "the file ends before the picture does");
        std::longjmp(errors->back, 1);
    }
}

bool readHeader(jpeg_decompress_struct* cinfo, JpegErrors* errors, std::span<const std::uint8_t> bytes)
{
    if (setjmp(errors->back))
        return false;
    lib().jpeg_CreateDecompress(cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    lib().jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    lib().jpeg_read_header(cinfo, TRUE);
    return true;
}

// A row of four-channel CMYK as red, green, blue. Such files (Adobe's)
// store the channels inverted: full ink is 0.
void cmykRow(const JSAMPLE* in, std::uint8_t* out, JDIMENSION width)
{
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        const unsigned k = in[3];
        out[0] = std::uint8_t(in[0] * k / 255);
        out[1] = std::uint8_t(in[1] * k / 255);
        out[2] = std::uint8_t(in[2] * k / 255);
    }
}

// The pixels into `frame` (its size already); `scratch` holds a CMYK row.
bool readPixels(jpeg_decompress_struct* cinfo, JpegErrors* errors, Frame* frame, JSAMPLE* scratch)
{
    if (setjmp(errors->back))
        return false;
    lib().jpeg_start_decompress(cinfo);
    if (int(cinfo->output_width) != frame->width || int(cinfo->output_height) != frame->height)
        ERREXIT(cinfo, JERR_IMAGE_TOO_BIG);
    while (cinfo->output_scanline < cinfo->output_height) {
        const int y = int(cinfo->output_scanline);
        JSAMPROW row = scratch ? scratch : frame->row(y);
        if (lib().jpeg_read_scanlines(cinfo, &row, 1) != 1)
            ERREXIT(cinfo, JERR_INPUT_EOF);
        if (scratch)
            cmykRow(scratch, frame->row(y), cinfo->output_width);
    }
    lib().jpeg_finish_decompress(cinfo);
    return true;
}

}  // namespace

std::optional<Frame> readJpeg(std::span<const std::uint8_t> bytes, bool headerOnly, std::string* reason)
{
    std::string missing;
    if (!jpegFunctions(&missing))
        return picture_reading::unreadable(reason, kJpeg, missing);
    struct Reader {
        jpeg_decompress_struct cinfo{};
        JpegErrors errors{};
        ~Reader() { lib().jpeg_destroy_decompress(&cinfo); }
    } r;
    r.cinfo.err = lib().jpeg_std_error(&r.errors.manager);
    r.errors.manager.error_exit = jumpBackOnJpegError;
    r.errors.manager.emit_message = onMessage;
    if (!readHeader(&r.cinfo, &r.errors, bytes))
        return picture_reading::unreadable(reason, kJpeg, r.errors.message);
    const auto width = std::int64_t(r.cinfo.image_width), height = std::int64_t(r.cinfo.image_height);
    if (const std::string problem = picture_reading::sizeProblem(width, height); !problem.empty())
        return picture_reading::unreadable(reason, kJpeg, problem);
    Frame frame;
    if (headerOnly) {
        frame.width = int(width);
        frame.height = int(height);
        return frame;
    }
    const bool cmyk = r.cinfo.jpeg_color_space == JCS_CMYK || r.cinfo.jpeg_color_space == JCS_YCCK;
    r.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    frame = Frame(int(width), int(height));
    std::vector<JSAMPLE> scratch(cmyk ? std::size_t(width) * 4 : 0);
    if (!readPixels(&r.cinfo, &r.errors, &frame, cmyk ? scratch.data() : nullptr))
        return picture_reading::unreadable(reason, kJpeg, r.errors.message);
    return frame;
}

}  // namespace tavrin
