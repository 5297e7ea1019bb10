#include "export/jpeg_encoder.h"

// jpeglib.h wants size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <memory>

#include "codecs/jpeg_errors.h"
#include "codecs/jpeg_functions.h"

namespace tavrin {
namespace {

// libjpeg, loaded by the entry points below before anything here runs.
const JpegFunctions& lib()
{
    return *jpegFunctions(nullptr);
}

void onMessage(j_common_ptr, int) {}

// Where the compressed bytes go: a buffer of libjpeg's, emptied into a
// vector each time it fills.
struct VectorDestination {
    jpeg_destination_mgr manager;
    std::vector<std::uint8_t>* bytes;
    JOCTET buffer[65536];
};

void startOutput(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
    d->manager.next_output_byte = d->buffer;
    d->manager.free_in_buffer = sizeof d->buffer;
}

boolean emptyOutput(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
    d->bytes->insert(d->bytes->end(), d->buffer, d->buffer + sizeof d->buffer);
    startOutput(cinfo);
    return TRUE;
}

void endOutput(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
    d->bytes->insert(d->bytes->end(), d->buffer, d->buffer + (sizeof d->buffer - d->manager.free_in_buffer));
}

// Everything libjpeg does for one file, in a function with nothing to
// destroy, so its jump back on an error skips no destructor.
bool compress(jpeg_compress_struct* cinfo, JpegErrors* errors, const Frame& image, VectorDestination* destination)
{
    if (setjmp(errors->back))
        return false;
    lib().jpeg_CreateCompress(cinfo, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
    destination->manager.init_destination = startOutput;
    destination->manager.empty_output_buffer = emptyOutput;
    destination->manager.term_destination = endOutput;
    cinfo->dest = &destination->manager;
    cinfo->image_width = JDIMENSION(image.width);
    cinfo->image_height = JDIMENSION(image.height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    lib().jpeg_set_defaults(cinfo);
    lib().jpeg_set_quality(cinfo, kJpegQuality, TRUE);
    cinfo->density_unit = 1;  // dots an inch
    cinfo->X_density = 96;
    cinfo->Y_density = 96;
    lib().jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        // libjpeg's row pointers are not const, but it only reads them.
        JSAMPROW row = const_cast<JSAMPROW>(image.row(int(cinfo->next_scanline)));
        lib().jpeg_write_scanlines(cinfo, &row, 1);
    }
    lib().jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

std::vector<std::uint8_t> encodeJpeg(const Frame& image, std::string* reason)
{
    if (!jpegFunctions(reason))
        return {};
    jpeg_compress_struct cinfo{};
    JpegErrors errors{};
    cinfo.err = lib().jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpBackOnJpegError;
    errors.manager.emit_message = onMessage;
    std::vector<std::uint8_t> bytes;
    auto destination = std::make_unique<VectorDestination>();
    destination->bytes = &bytes;
    const bool done = compress(&cinfo, &errors, image, destination.get());
    lib().jpeg_destroy_compress(&cinfo);
    if (done)
        return bytes;
    if (reason)
        *reason = errors.message;
    return {};
}

}  // namespace tavrin
