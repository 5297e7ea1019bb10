/*
 * Turns the bytes a target sends for its screen into a picture of three bytes a pixel, led by the
 * profile's format and row order. A fixed-size frame goes through decodeFrame, decodeRows and
 * decodeRow, its palette made into a colour table on the way; a variable-length one goes whole to
 * the JPEG decoder. Single pixels can also be read straight from the wire bytes. The fixed-size
 * paths take bare pointers and no lengths, so the buffers must already hold every row asked for,
 * and the whole palette if the format is indexed.
 */
#include "capture/frame_decoder.h"

#include <optional>

#include "capture/jpeg_frame_decoder.h"

#include <cstring>

namespace tavrin {
namespace {

template <std::size_t Bits, std::uint8_t (*Widen)(unsigned)> constexpr std::array<std::uint8_t, 1u << Bits> widened()
{
    std::array<std::uint8_t, 1u << Bits> t{};
    for (unsigned v = 0; v < t.size(); ++v)
        t[v] = Widen(v);
    return t;
}

// Built at compile time, with 32 and 64 entries. Look-ups check no bounds, so each index must
// first be cut to 5 or 6 bits by a shift or a mask.
constexpr auto kFrom5 = widened<5, widen5>();
constexpr auto kFrom6 = widened<6, widen6>();

// rgb332: every byte's colour.
constexpr std::array<Rgb, 256> makeRgb332()
{
    std::array<Rgb, 256> t{};
    // Red is the top three bits, green the next three, blue the low two: 0xE3 is red 7, green 0,
    // blue 3, each then widened to a full byte.
    for (unsigned v = 0; v < 256; ++v)
        t[v] = {widen3(v >> 5), widen3((v >> 2) & 7), widen2(v & 3)};
    return t;
}
constexpr auto kRgb332 = makeRgb332();

// Writes one image row from one row of the wire. Each loop body is a table
// look-up or a few shifts; nothing is called per pixel.
void decodeRow(const TargetProfile& p, const std::uint8_t* in, std::uint8_t* out, const Rgb* table)
{
    // The row written is w * 3 bytes long. Only the indexed formats read the table, so it may be
    // null for the others.
    const int w = p.width;
    switch (p.format) {
    case PixelFormat::Indexed8:
        for (int x = 0; x < w; ++x, out += 3) {
            const Rgb& c = table[in[x]];
            out[0] = c[0];
            out[1] = c[1];
            out[2] = c[2];
        }
        break;
    case PixelFormat::Indexed4:
        for (int x = 0; x < w; ++x, out += 3) {
            const std::uint8_t b = in[x >> 1];
            const Rgb& c = table[(x & 1) ? (b & 0x0F) : (b >> 4)];
            out[0] = c[0];
            out[1] = c[1];
            out[2] = c[2];
        }
        break;
    case PixelFormat::Mono1:
        for (int x = 0; x < w; ++x, out += 3) {
            // The leftmost pixel is the top bit. For x = 10 this is byte 1, bit 5; negating a 1
            // gives all ones, which the cast cuts to 0xFF.
            const std::uint8_t v = std::uint8_t(-((in[x >> 3] >> (7 - (x & 7))) & 1));  // 0x00 or 0xFF
            out[0] = out[1] = out[2] = v;
        }
        break;
    case PixelFormat::Gray8:
        for (int x = 0; x < w; ++x, out += 3)
            out[0] = out[1] = out[2] = in[x];
        break;
    case PixelFormat::Jpeg: break;  // a whole JPEG at once, never row by row (decodeFrame)
    case PixelFormat::Rgb332:
        for (int x = 0; x < w; ++x, out += 3) {
            const Rgb& c = kRgb332[in[x]];
            out[0] = c[0];
            out[1] = c[1];
            out[2] = c[2];
        }
        break;
    case PixelFormat::Rgb565le:
    case PixelFormat::Rgb565be: {
        // lo is where the low byte lies in the pair, and 1 - lo the high one. Little-endian 0x00
        // 0xF8 makes 0xF800: red 31, green and blue 0.
        const int lo = p.format == PixelFormat::Rgb565le ? 0 : 1;
        for (int x = 0; x < w; ++x, out += 3, in += 2) {
            const unsigned v = unsigned(in[lo]) | unsigned(in[1 - lo]) << 8;
            out[0] = kFrom5[v >> 11];
            out[1] = kFrom6[(v >> 5) & 63];
            out[2] = kFrom5[v & 31];
        }
        break;
    }
    case PixelFormat::Rgb888: std::memcpy(out, in, std::size_t(w) * 3); break;
    case PixelFormat::Bgr888:
        for (int x = 0; x < w; ++x, out += 3, in += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        break;
    }
}

// One row of an indexed format's indices, one byte a pixel.
void rowIndices(const TargetProfile& p, const std::uint8_t* in, std::uint8_t* out)
{
    if (p.format == PixelFormat::Indexed8) {
        std::memcpy(out, in, std::size_t(p.width));
        return;
    }
    // indexed4: two indices a byte, the left one in the high nibble.
    for (int x = 0; x < p.width; ++x)
        out[x] = (x & 1) ? std::uint8_t(in[x >> 1] & 0x0F) : std::uint8_t(in[x >> 1] >> 4);
}

}  // namespace

std::vector<Rgb> decodePalette(const TargetProfile& p, const std::uint8_t* palette)
{
    std::vector<Rgb> colours(std::size_t(p.paletteEntries()));
    const std::size_t size = p.paletteEntryBytes();
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const std::uint8_t* e = palette + i * size;
        switch (p.paletteFormat) {
        case PaletteFormat::Bgrx:
        // Both have the same first three bytes. The fourth byte of Bgrx is passed over by the
        // entry size in the step above, not here.
        case PaletteFormat::Bgr: colours[i] = {e[2], e[1], e[0]}; break;
        case PaletteFormat::Rgb: colours[i] = {e[0], e[1], e[2]}; break;
        case PaletteFormat::Rgb565le: {
            const unsigned v = unsigned(e[0]) | unsigned(e[1]) << 8;
            colours[i] = {kFrom5[v >> 11], kFrom6[(v >> 5) & 63], kFrom5[v & 31]};
            break;
        }
        }
    }
    return colours;
}

// first and count are rows in the order of the wire, not of the image, so a frame can be decoded
// in bands as it arrives. The frame must already have the profile's size. For an indexed format
// each call decodes the palette again.
void decodeRows(const TargetProfile& p, const std::uint8_t* screen, const std::uint8_t* palette, Frame& frame,
                int first, int count)
{
    const bool indexed = p.indexed();
    const std::vector<Rgb> table = indexed ? decodePalette(p, palette) : std::vector<Rgb>();
    if (indexed) {
        frame.palette = table;
        // Allocates only when the size is wrong, so a later band keeps the indices that earlier
        // bands wrote.
        if (frame.indices.size() != frame.pixelCount())
            frame.indices.assign(frame.pixelCount(), 0);
    }
    const std::size_t rowBytes = p.rowBytes();
    for (int row = first; row < first + count && row < p.height; ++row) {
        // With 480 rows sent bottom up, wire row 0 is image row 479. Colours and indices both use
        // y, so they stay aligned.
        const int y = p.rows == RowOrder::TopDown ? row : p.height - 1 - row;
        const std::uint8_t* in = screen + std::size_t(row) * rowBytes;
        decodeRow(p, in, frame.row(y), table.data());
        if (indexed)
            rowIndices(p, in, frame.indices.data() + std::size_t(y) * std::size_t(p.width));
    }
}

Frame decodeFrame(const TargetProfile& p, const std::uint8_t* screen, const std::uint8_t* palette)
{
    Frame frame(p.width, p.height);
    if (!frame.isNull())
        decodeRows(p, screen, palette, frame, 0, p.height);
    return frame;
}

Frame decodeFrame(const std::uint8_t* screen, const std::uint8_t* palette)
{
    return decodeFrame(vgaTarget(), screen, palette);
}

Frame decodeFrame(const RawFrame& frame)
{
    // The reason is dropped here, but the other overload still gets a real string to write to.
    std::string why;
    return decodeFrame(frame, &why);
}

Frame decodeFrame(const RawFrame& frame, std::string* why)
{
    if (frame.profile.variableLength()) {
        std::optional<Frame> picture = decodeJpegFrame(frame.screen, why);
        // A picture that cannot be decoded comes back as a default Frame, with why handed to the
        // decoder for the reason. The fixed-size path below never touches why.
        if (!picture)
            return Frame();
        // Keeps a copy of the JPEG as it was sent, so it outlives the raw frame. Copies of the
        // shared pointer share these bytes, which are const.
        picture->sentJpeg = std::make_shared<const std::vector<std::uint8_t>>(frame.screen.begin(), frame.screen.end());
        return std::move(*picture);
    }
    return decodeFrame(frame.profile, frame.screen.data(), frame.palette.data());
}

std::size_t pixelOffset(const TargetProfile& p, int x, int y)
{
    const int row = p.rows == RowOrder::TopDown ? y : p.height - 1 - y;
    // The division rounds down to the byte that holds the pixel: at 4 bits a pixel, x = 5 gives 20
    // / 8 = 2. rawPixel then picks the bits within that byte.
    return std::size_t(row) * p.rowBytes() + std::size_t(x) * std::size_t(p.bitsPerPixel()) / 8;
}

std::uint32_t rawPixel(const TargetProfile& p, const std::uint8_t* screen, int x, int y)
{
    const std::uint8_t* b = screen + pixelOffset(p, x, y);
    switch (p.format) {
    case PixelFormat::Indexed8:
    case PixelFormat::Gray8:
    case PixelFormat::Rgb332: return b[0];
    case PixelFormat::Indexed4: return (x & 1) ? (b[0] & 0x0F) : (b[0] >> 4);
    case PixelFormat::Mono1: return (b[0] >> (7 - (x & 7))) & 1;
    case PixelFormat::Rgb565le: return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8;
    // Both 16-bit orders give the same number for the same colour, which lets pixelColour treat
    // them as one format afterwards.
    case PixelFormat::Rgb565be: return std::uint32_t(b[1]) | std::uint32_t(b[0]) << 8;
    case PixelFormat::Rgb888:
    case PixelFormat::Bgr888: return std::uint32_t(b[0]) << 16 | std::uint32_t(b[1]) << 8 | b[2];
    case PixelFormat::Jpeg: break;  // no pixel of a JPEG is where its bytes are
    }
    return 0;
}

Rgb pixelColour(const TargetProfile& p, const std::uint8_t* screen, const std::uint8_t* palette, int x, int y)
{
    // One pixel through the same row decoder, so it cannot differ.
    TargetProfile one = p;
    one.width = 1;
    const std::uint32_t v = rawPixel(p, screen, x, y);
    std::uint8_t in[3] = {};
    switch (p.format) {
    case PixelFormat::Indexed8:
    case PixelFormat::Indexed4:
        // rawPixel has already taken the nibble out, so the index now fills a byte of its own and
        // must be read as indexed8.
        one.format = PixelFormat::Indexed8;
        in[0] = std::uint8_t(v);
        break;
    // The one-pixel row reads its pixel from bit 7, so the bit goes back there: 1 becomes 0x80.
    case PixelFormat::Mono1: in[0] = std::uint8_t(v << 7); break;
    case PixelFormat::Gray8:
    case PixelFormat::Rgb332: in[0] = std::uint8_t(v); break;
    case PixelFormat::Rgb565le:
    case PixelFormat::Rgb565be:
        one.format = PixelFormat::Rgb565le;
        in[0] = std::uint8_t(v & 0xFF);
        in[1] = std::uint8_t(v >> 8);
        break;
    case PixelFormat::Rgb888:
    case PixelFormat::Bgr888:
        // Puts the three bytes back in wire order. The format is left as it is, so decodeRow does
        // any swap of red and blue.
        in[0] = std::uint8_t(v >> 16);
        in[1] = std::uint8_t(v >> 8);
        in[2] = std::uint8_t(v);
        break;
    case PixelFormat::Jpeg: break;
    }
    const std::vector<Rgb> table = p.indexed() ? decodePalette(p, palette) : std::vector<Rgb>();
    // Stays zero for a JPEG, since decodeRow writes nothing for it, so the result is then black.
    std::uint8_t out[3] = {};
    decodeRow(one, in, out, table.data());
    return {out[0], out[1], out[2]};
}

}  // namespace tavrin
