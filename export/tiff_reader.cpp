// TIFF files read through libtiff, from memory.
#include "codecs/tiff_functions.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "export/picture_readers.h"
#include "export/reader_common.h"

namespace tavrin {
namespace {

constexpr std::string_view kTiff = "TIFF";

// The file's bytes as libtiff reads them: a position in a span.
struct TiffInput {
    // Borrowed, not copied: the caller's bytes must outlive the open TIFF.
    std::span<const std::uint8_t> bytes;
    std::uint64_t at = 0;
    // Empty until onError writes to it; an empty first character means no error so far.
    char error[300] = {};
};

TiffInput& inputOf(thandle_t h)
{
    return *static_cast<TiffInput*>(h);
}

// Copies at most what is left and moves the position on. With 100 bytes and the position at 90, a
// request for 20 gives 10, and the next one gives 0.
tmsize_t onRead(thandle_t h, void* data, tmsize_t size)
{
    TiffInput& in = inputOf(h);
    if (size < 0 || in.at >= in.bytes.size())
        return 0;
    const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(size), in.bytes.size() - in.at);
    std::memcpy(data, in.bytes.data() + in.at, std::size_t(n));
    in.at += n;
    return tmsize_t(n);
}

tmsize_t onWrite(thandle_t, void*, tmsize_t)
{
    return -1;  // read only
}

// The offset is unsigned, so a step back arrives as a huge number and the sum wraps round to the
// right place: from 10, a step of -4 gives 6. A position past the end is accepted here, and onRead
// then returns 0.
toff_t onSeek(thandle_t h, toff_t offset, int whence)
{
    TiffInput& in = inputOf(h);
    const std::uint64_t base = whence == SEEK_CUR ? in.at : whence == SEEK_END ? in.bytes.size() : 0;
    in.at = base + offset;
    return in.at;
}

int onClose(thandle_t)
{
    return 0;
}

toff_t onSize(thandle_t h)
{
    return inputOf(h).bytes.size();
}

// The bytes are in memory already: libtiff may read them where they are.
int onMap(thandle_t h, void** base, toff_t* size)
{
    TiffInput& in = inputOf(h);
    *base = const_cast<std::uint8_t*>(in.bytes.data());  // only read: the file is opened for reading
    *size = in.bytes.size();
    // 1 tells libtiff that the mapping worked.
    return 1;
}

// Nothing to release: onMap handed out the caller's own memory.
void onUnmap(thandle_t, void*, toff_t) {}

// The first error is kept for the user; warnings are not shown.
int onError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    auto* in = static_cast<TiffInput*>(user);
    if (in->error[0] == '\0')
        std::vsnprintf(in->error, sizeof in->error, format, args);
    (void)module;
    // A nonzero return marks the message as handled, so libtiff does not pass it on to its global
    // handler, which would print it.
    return 1;
}

int onWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

}  // namespace

std::optional<Frame> readTiff(std::span<const std::uint8_t> bytes, bool headerOnly, std::string* reason)
{
    std::string missing;
    const TiffFunctions* lib = tiffFunctions(&missing);
    if (!lib)
        return picture_reading::unreadable(reason, kTiff, missing);
    TiffInput in{bytes};
    TIFFOpenOptions* options = lib->TIFFOpenOptionsAlloc();
    if (!options)
        return picture_reading::unreadable(reason, kTiff, "out of memory");
    // Set before the open, so that errors in the header reach in.error too.
    lib->TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &in);
    lib->TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &in);
    // Closes the TIFF on every return below. It is declared after `in`, so it is destroyed first,
    // while the callbacks can still use `in`.
    struct Handle {
        const TiffFunctions* lib;
        TIFF* tiff;
        ~Handle()
        {
            if (tiff)
                lib->TIFFClose(tiff);
        }
    } h{lib,
        lib->TIFFClientOpenExt("picture", "r", &in, onRead, onWrite, onSeek, onClose, onSize, onMap, onUnmap, options)};
    lib->TIFFOpenOptionsFree(options);
    // libtiff's own first error wins; `otherwise` is used only when none was recorded.
    auto failed = [&](const char* otherwise) {
        return picture_reading::unreadable(reason, kTiff, in.error[0] ? in.error : otherwise);
    };
    if (!h.tiff)
        return failed("its header cannot be read");
    // TIFFGetField is variadic and writes through these pointers unchecked, so they must be
    // exactly 32 bits wide.
    std::uint32_t width = 0, height = 0;
    if (!lib->TIFFGetField(h.tiff, TIFFTAG_IMAGEWIDTH, &width) ||
        !lib->TIFFGetField(h.tiff, TIFFTAG_IMAGELENGTH, &height))
        return failed("it gives no width or height");
    // Comes before the casts to int and the raster's allocation, which both rely on the file's own
    // numbers.
    if (const std::string problem = picture_reading::sizeProblem(width, height); !problem.empty())
        return picture_reading::unreadable(reason, kTiff, problem);
    Frame frame;
    if (headerOnly) {
        frame.width = int(width);
        frame.height = int(height);
        return frame;
    }
    char why[1024] = {};
    if (!lib->TIFFRGBAImageOK(h.tiff, why))
        return failed(why);
    // libtiff turns every kind of TIFF into red, green, blue and alpha, a
    // 32-bit word a pixel; alpha is dropped.
    std::vector<std::uint32_t> raster(std::size_t(width) * height);
    // Top left puts the first row first, the order the loop below copies in. The final 1 makes
    // libtiff stop at the first error.
    if (!lib->TIFFReadRGBAImageOriented(h.tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 1))
        return failed("its pixels cannot be read");
    frame = Frame(int(width), int(height));
    std::uint8_t* out = frame.rgb.data();
    for (const std::uint32_t p : raster) {
        *out++ = std::uint8_t(TIFFGetR(p));
        *out++ = std::uint8_t(TIFFGetG(p));
        *out++ = std::uint8_t(TIFFGetB(p));
    }
    return frame;
}

}  // namespace tavrin
