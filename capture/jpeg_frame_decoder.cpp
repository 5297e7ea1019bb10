#include "capture/jpeg_frame_decoder.h"

// jpeglib.h wants size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>

#include "base/text_format.h"
#include "codecs/jpeg_errors.h"
#include "codecs/jpeg_functions.h"
#include "link/target_profile.h"

namespace tavrin {
namespace {

const JpegFunctions& lib()
{
    return *jpegFunctions(nullptr);
}

// Every warning is a fault of the frame: libjpeg warns where it skips
// corrupt data ("Corrupt JPEG data: 12 extraneous bytes before marker"),
// fills in data that ended early, or meets a marker it did not expect, and
// decodes on with a picture that is not the target's. (Trace messages,
// level 1 and up, are only talk.)
void warningIsError(j_common_ptr cinfo, int level)
{
    if (level < 0)
        jumpBackOnJpegError(cinfo);
}

struct Decoder {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    bool created = false;
    ~Decoder()
    {
        if (created)
            lib().jpeg_destroy_decompress(&cinfo);
    }
};

// The steps that may jump back, in a function of their own: nothing here
// has a destructor to skip.
bool decodeInto(Decoder& d, std::span<const std::uint8_t> bytes, Frame* picture, std::string* tooLarge)
{
    if (setjmp(d.errors.back))
        return false;
    lib().jpeg_CreateDecompress(&d.cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    d.created = true;
    lib().jpeg_mem_src(&d.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    lib().jpeg_read_header(&d.cinfo, TRUE);
    // A small JPEG may say it is a huge picture (flat blocks cost two bits
    // each): its size is bounded before a byte of it is allocated.
    if (d.cinfo.image_width > unsigned(kMaxFrameSide) || d.cinfo.image_height > unsigned(kMaxFrameSide)) {
        *tooLarge = fillText("the JPEG says it is %1 x %2 pixels; a frame's side is at most %3", d.cinfo.image_width,
                             d.cinfo.image_height, kMaxFrameSide);
        return false;
    }
    d.cinfo.out_color_space = JCS_RGB;
    lib().jpeg_start_decompress(&d.cinfo);
    if (d.cinfo.output_components != 3) {
        *tooLarge = fillText("a JPEG of %1 x %2 pixels and %3 channels is no frame Tavrin can show",
                             d.cinfo.output_width, d.cinfo.output_height, d.cinfo.output_components);
        return false;
    }
    *picture = Frame(int(d.cinfo.output_width), int(d.cinfo.output_height));
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        JSAMPROW row = picture->row(int(d.cinfo.output_scanline));
        if (lib().jpeg_read_scanlines(&d.cinfo, &row, 1) != 1)
            return false;
    }
    lib().jpeg_finish_decompress(&d.cinfo);
    return true;
}

}  // namespace

std::optional<Frame> decodeJpegFrame(std::span<const std::uint8_t> bytes, std::string* why)
{
    std::string missing;
    if (!jpegFunctions(&missing)) {
        *why = missing;
        return std::nullopt;
    }
    Decoder d;
    d.cinfo.err = lib().jpeg_std_error(&d.errors.manager);
    d.errors.manager.error_exit = jumpBackOnJpegError;
    d.errors.manager.emit_message = warningIsError;
    Frame picture;
    std::string tooLarge;
    if (!decodeInto(d, bytes, &picture, &tooLarge)) {
        *why = !tooLarge.empty() ? tooLarge
               : d.errors.message[0] ? fillText("libjpeg: %1", d.errors.message)
                                     : std::string("libjpeg: the JPEG ended before its picture did");
        return std::nullopt;
    }
    return picture;
}

}  // namespace tavrin
