#include "tools/target/jpeg_frames.h"

// jpeglib.h wants size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <memory>

#include "codecs/jpeg_errors.h"
#include "codecs/jpeg_functions.h"

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// libjpeg, loaded by encodeJpegFrame before anything here runs.
const JpegFunctions& lib()
{
    return *jpegFunctions(nullptr);
}

void onMessage(j_common_ptr, int) {}

// Where the compressed bytes go: libjpeg's buffer, emptied into a vector.
struct VectorDestination {
    jpeg_destination_mgr manager;
    Bytes* bytes;
    JOCTET buffer[16384];
};

void startOutput(j_compress_ptr info)
{
    auto* d = reinterpret_cast<VectorDestination*>(info->dest);
    d->manager.next_output_byte = d->buffer;
    d->manager.free_in_buffer = sizeof d->buffer;
}

boolean emptyOutput(j_compress_ptr info)
{
    auto* d = reinterpret_cast<VectorDestination*>(info->dest);
    d->bytes->insert(d->bytes->end(), d->buffer, d->buffer + sizeof d->buffer);
    startOutput(info);
    return TRUE;
}

void endOutput(j_compress_ptr info)
{
    auto* d = reinterpret_cast<VectorDestination*>(info->dest);
    d->bytes->insert(d->bytes->end(), d->buffer, d->buffer + (sizeof d->buffer - d->manager.free_in_buffer));
}

// A progressive JPEG's scans for Y, Cb and Cr: the DC coefficients of all
// three at once, then the AC coefficients of each by bands and bits. Each
// scan gets Huffman tables of its own, so tables stand between scans.
const jpeg_scan_info kProgressiveScans[] = {
    {3, {0, 1, 2, 0}, 0, 0, 0, 1},   // DC, all components, first pass
    {1, {0, 0, 0, 0}, 1, 5, 0, 2},   // Y: the first AC band, coarse
    {1, {2, 0, 0, 0}, 1, 63, 0, 1},  // Cr: all AC, coarse
    {1, {1, 0, 0, 0}, 1, 63, 0, 1},  // Cb
    {1, {0, 0, 0, 0}, 6, 63, 0, 2},  // Y: the rest of AC, coarse
    {1, {0, 0, 0, 0}, 1, 63, 2, 1},  // Y: AC, one bit finer
    {3, {0, 1, 2, 0}, 0, 0, 1, 0},   // DC, last bit
    {1, {2, 0, 0, 0}, 1, 63, 1, 0},  // Cr: AC, last bit
    {1, {1, 0, 0, 0}, 1, 63, 1, 0},  // Cb
    {1, {0, 0, 0, 0}, 1, 63, 1, 0},  // Y
};

// Every libjpeg call of one frame, in a function with nothing to destroy,
// so that its jump back on an error skips no destructor.
bool compress(jpeg_compress_struct* info, JpegErrors* errors, const Frame& picture, const JpegFrameLayout& layout,
              VectorDestination* destination)
{
    if (setjmp(errors->back))
        return false;
    lib().jpeg_CreateCompress(info, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
    destination->manager.init_destination = startOutput;
    destination->manager.empty_output_buffer = emptyOutput;
    destination->manager.term_destination = endOutput;
    info->dest = &destination->manager;
    info->image_width = JDIMENSION(picture.width);
    info->image_height = JDIMENSION(picture.height);
    info->input_components = 3;
    info->in_color_space = JCS_RGB;
    lib().jpeg_set_defaults(info);
    lib().jpeg_set_quality(info, layout.quality, TRUE);
    if (layout.progressive) {
        info->scan_info = kProgressiveScans;
        info->num_scans = int(sizeof kProgressiveScans / sizeof kProgressiveScans[0]);
    }
    info->restart_interval = layout.restartInterval;
    lib().jpeg_start_compress(info, TRUE);
    while (info->next_scanline < info->image_height) {
        // libjpeg's row pointers are not const, but it only reads them.
        JSAMPROW row = const_cast<JSAMPROW>(picture.row(int(info->next_scanline)));
        lib().jpeg_write_scanlines(info, &row, 1);
    }
    lib().jpeg_finish_compress(info);
    return true;
}

// A segment of `code` holding `data`, its length field `lengthError` off.
Bytes segment(std::uint8_t code, const std::string& data, int lengthError = 0)
{
    const std::size_t length = data.size() + 2 + std::size_t(lengthError);
    Bytes out(4 + data.size());
    out[0] = 0xFF;
    out[1] = code;
    out[2] = std::uint8_t(length >> 8);
    out[3] = std::uint8_t(length);
    std::copy(data.begin(), data.end(), out.begin() + 4);
    return out;
}

void insertAfterSoi(Bytes& jpeg, const Bytes& segmentBytes)
{
    jpeg.insert(jpeg.begin() + std::ptrdiff_t(std::min<std::size_t>(2, jpeg.size())), segmentBytes.begin(),
                segmentBytes.end());
}

}  // namespace

std::vector<std::uint8_t> encodeJpegFrame(const Frame& picture, const JpegFrameLayout& layout, std::string* reason)
{
    if (!jpegFunctions(reason))
        return {};
    jpeg_compress_struct info{};
    JpegErrors errors{};
    info.err = lib().jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpBackOnJpegError;
    errors.manager.emit_message = onMessage;
    Bytes bytes;
    auto destination = std::make_unique<VectorDestination>();
    destination->bytes = &bytes;
    const bool done = compress(&info, &errors, picture, layout, destination.get());
    lib().jpeg_destroy_compress(&info);
    if (done)
        return bytes;
    if (reason)
        *reason = errors.message;
    return {};
}

void withEndMarkerInApp(std::vector<std::uint8_t>& jpeg)
{
    // APP11: no program gives it a meaning that this data would upset.
    insertAfterSoi(jpeg, segment(0xEB, "TAVRIN \xFF\xD9 NOT THE END \xFF\xD8\xFF\xD9"));
}

void withBadSegmentLength(std::vector<std::uint8_t>& jpeg)
{
    insertAfterSoi(jpeg, segment(0xFE, "TAVRIN: THIS LENGTH IS ONE TOO LONG", 1));
}

bool withCorruptScan(std::vector<std::uint8_t>& jpeg)
{
    // The first scan's data: after the first SOS segment, up to the first
    // marker that is no stuffed byte, restart marker or fill.
    std::size_t at = 2, data = 0;
    while (at + 1 < jpeg.size() && jpeg[at] == 0xFF) {
        while (at + 1 < jpeg.size() && jpeg[at + 1] == 0xFF)
            ++at;
        if (at + 1 >= jpeg.size())
            break;
        const std::uint8_t code = jpeg[at + 1];
        if ((code & 0xF8) == 0xD0 || code == 0x01) {  // no length
            at += 2;
            continue;
        }
        if (at + 3 >= jpeg.size())
            break;
        const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        at += 2 + length;
        if (code == 0xDA) {
            data = at;
            break;
        }
    }
    if (data == 0)
        return false;
    std::size_t end = data;
    while (end + 1 < jpeg.size() && !(jpeg[end] == 0xFF && jpeg[end + 1] != 0x00 && (jpeg[end + 1] & 0xF8) != 0xD0 &&
                                      jpeg[end + 1] != 0xFF))
        ++end;
    if (end - data < 8)
        return false;
    // Whatever stood there, the bytes around still chain: an FF before the
    // pair makes FF FF, fill; a stuffed byte or restart marker cut in two
    // by its end leaves plain data after it.
    const std::size_t middle = data + (end - data) / 2;
    jpeg[middle] = 0xFF;
    jpeg[middle + 1] = 0xD5;
    return true;
}

std::vector<std::uint8_t> lengthPrefix(LengthPrefix form, std::size_t count)
{
    const auto n = std::uint32_t(count);
    switch (form) {
    case LengthPrefix::None: return {};
    case LengthPrefix::U16le: return {std::uint8_t(n), std::uint8_t(n >> 8)};
    case LengthPrefix::U16be: return {std::uint8_t(n >> 8), std::uint8_t(n)};
    case LengthPrefix::U32le: return {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
    case LengthPrefix::U32be: return {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
    }
    return {};
}

}  // namespace tavrin
