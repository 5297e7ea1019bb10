// BMP files read here: the format is a header, a colour table and rows.
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "export/picture_readers.h"
#include "export/reader_common.h"

namespace tavrin {
namespace {

using picture_reading::unreadable;

constexpr std::string_view kBmp = "BMP";

enum Compression : std::uint32_t { Plain = 0, Rle8 = 1, Rle4 = 2, BitFields = 3, AlphaBitFields = 6 };

// Little-endian reads from the file's bytes. Neither method checks the range, so at + 2 or at + 4
// must not go past the end of b.
struct Bytes {
    std::span<const std::uint8_t> b;
    std::uint32_t u16(std::size_t at) const { return std::uint32_t(b[at] | b[at + 1] << 8); }
    std::uint32_t u32(std::size_t at) const
    {
        return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
               std::uint32_t(b[at + 3]) << 24;
    }
};

// One channel of a pixel word by its mask, widened to eight bits by
// repeating its high bits (five bits v become v << 3 | v >> 2), as the
// frame decoder widens a target's narrow channels.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // A zero mask gets shift 0, because countr_zero(0) is 32 and shifting a 32-bit word that far
    // is undefined.
    explicit Channel(std::uint32_t m = 0) : mask(m), shift(m ? std::countr_zero(m) : 0), bits(m ? std::popcount(m) : 0)
    {
    }
    // A run of ones moved down to bit 0 becomes a single bit when 1 is added: 0x7C00 gives 0x1F,
    // then 0x20. A mask with a gap, such as 5, gives 6, which has two bits set.
    bool contiguous() const { return mask == 0 || std::popcount((mask >> shift) + 1) == 1; }
    std::uint8_t of(std::uint32_t word) const
    {
        // A channel without a mask reads as 0. Leaving here also keeps the loop below from adding
        // 0 for ever, and the division from dividing by zero.
        if (bits == 0)
            return 0;
        std::uint32_t v = (word & mask) >> shift;
        if (bits >= 8)
            return std::uint8_t(v >> (bits - 8));
        // For five bits, v = 10101 goes in twice, giving 1010110101 with total = 10; dropping the
        // low two bits leaves 10101101, or 0xAD. A one-bit channel goes in eight times and becomes
        // 0 or 255.
        std::uint32_t wide = 0;
        for (int filled = 0; filled < 8; filled += bits)
            wide = wide << bits | v;
        // `wide` now holds at least eight bits of repeats: keep the top eight.
        const int total = ((8 + bits - 1) / bits) * bits;
        return std::uint8_t(wide >> (total - 8));
    }
};

struct Header {
    std::uint32_t pixelsAt = 0;
    std::uint32_t headerSize = 0;
    // 64 bits wide, so that the lowest 32-bit height can be negated without overflow.
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative: rows top-down
    std::uint32_t bits = 0;
    std::uint32_t compression = Plain;
    std::array<Channel, 3> channels;  // red, green, blue for 16 and 32 bits a pixel
    std::vector<Rgb> palette;
};

// Gives the header with what its pixel format needs: a palette up to 8 bits a pixel, channels at
// 16 and 32, neither at 24. On failure it returns nullopt through unreadable(), which is handed
// the reason.
std::optional<Header> readHeader(Bytes in, std::string* reason)
{
    const std::size_t size = in.b.size();
    if (size < 18)
        return unreadable(reason, kBmp, "its header is cut short");
    Header h;
    h.pixelsAt = in.u32(10);
    h.headerSize = in.u32(14);
    const bool core = h.headerSize == 12;
    if (!core && h.headerSize < 40)
        return unreadable(reason, kBmp, "its header has an unknown size");
    // The second test matters where size_t has 32 bits: there 14 + headerSize could wrap round and
    // pass the first.
    if (size < 14 + std::size_t(h.headerSize) || h.headerSize > size)
        return unreadable(reason, kBmp, "its header is cut short");
    std::uint32_t planes = 0, coloursUsed = 0;
    // The 12-byte header has unsigned 16-bit sizes, so its rows are bottom-up, and no compression
    // or colour count: those keep Plain and 0, which means a full table.
    if (core) {
        h.width = in.u16(18);
        h.height = in.u16(20);
        planes = in.u16(22);
        h.bits = in.u16(24);
    } else {
        h.width = std::int32_t(in.u32(18));
        h.height = std::int32_t(in.u32(22));
        planes = in.u16(26);
        h.bits = in.u16(28);
        h.compression = in.u32(30);
        coloursUsed = in.u32(46);
    }
    if (planes != 1)
        return unreadable(reason, kBmp, "its header gives a number of planes other than 1");
    if (const std::string problem = picture_reading::sizeProblem(h.width, h.height < 0 ? -h.height : h.height);
        !problem.empty())
        return unreadable(reason, kBmp, problem);

    const bool known =
        (h.compression == Plain &&
         (h.bits == 1 || h.bits == 4 || h.bits == 8 || h.bits == 16 || h.bits == 24 || h.bits == 32)) ||
        (h.compression == Rle8 && h.bits == 8) || (h.compression == Rle4 && h.bits == 4) ||
        ((h.compression == BitFields || h.compression == AlphaBitFields) && (h.bits == 16 || h.bits == 32));
    if (!known)
        return unreadable(reason, kBmp, "its pixels are stored in a way not read here");
    // readRunLengths() counts rows from the bottom and has no top-down case.
    if (h.height < 0 && (h.compression == Rle8 || h.compression == Rle4))
        return unreadable(reason, kBmp, "its run-length coded rows claim to go top-down");

    // Where the colour table is: after the header, and after the three
    // masks a 40-byte header is followed by.
    std::size_t tableAt = 14 + h.headerSize;
    if (h.compression == BitFields || h.compression == AlphaBitFields) {
        // The masks start at byte 54 either way: behind a 40-byte header, or within a longer one.
        // AlphaBitFields has a fourth mask, which is counted in the length but not read. No
        // palette follows from here, as these pictures have 16 or 32 bits a pixel.
        std::size_t masksAt = 14 + 40;
        if (h.headerSize == 40) {
            tableAt += h.compression == AlphaBitFields ? 16 : 12;
            if (tableAt > size)
                return unreadable(reason, kBmp, "its colour masks are cut short");
        }
        for (std::size_t i = 0; i < 3; ++i)
            h.channels[i] = Channel(in.u32(masksAt + 4 * i));
    } else if (h.bits == 16) {
        h.channels = {Channel(0x7C00), Channel(0x03E0), Channel(0x001F)};
    } else if (h.bits == 32) {
        h.channels = {Channel(0x00FF0000), Channel(0x0000FF00), Channel(0x000000FF)};
    }
    for (const Channel& c : h.channels)
        if (!c.contiguous())
            return unreadable(reason, kBmp, "its colour masks are not runs of bits");

    if (h.bits <= 8) {
        const std::size_t most = std::size_t(1) << h.bits;
        // A count of 0 means the full table, and a count above what the bits can index is cut to
        // that: at most 16 entries for 4 bits.
        const std::size_t count = coloursUsed == 0 || coloursUsed > most ? most : coloursUsed;
        const std::size_t entry = core ? 3 : 4;
        // A table cut short by where the pixels begin keeps what fits.
        std::size_t end = tableAt + count * entry;
        // Rounds down to whole entries. With the table at 54, 16 entries of 4 bytes would end at
        // 118; if the pixels begin at 100, end becomes 98 and 11 entries are kept.
        if (h.pixelsAt >= tableAt && h.pixelsAt < end)
            end = tableAt + (h.pixelsAt - tableAt) / entry * entry;
        if (end > size)
            return unreadable(reason, kBmp, "its colour table is cut short");
        // Entries are stored blue, green, red, hence the reversed indices; the fourth byte of a
        // longer entry is skipped.
        for (std::size_t at = tableAt; at + entry <= end; at += entry)
            h.palette.push_back({in.b[at + 2], in.b[at + 1], in.b[at]});
    }
    return h;
}

Rgb paletteColour(const Header& h, unsigned index)
{
    // The palette may be shorter than the pixel bits allow, so an index beyond it gives black.
    return index < h.palette.size() ? h.palette[index] : Rgb{0, 0, 0};
}

// Run-length coded rows, bottom-up: pairs of a count and an index (or two
// indices, alternating, at 4 bits), or 0 and an escape: 0 end of the row,
// 1 end of the picture, 2 a move right and up, 3 or more that many indices
// as they are, padded to an even number of bytes.
bool readRunLengths(Bytes in, const Header& h, Frame& frame, std::string* reason)
{
    const bool four = h.compression == Rle4;
    const int width = frame.width, height = frame.height;
    std::size_t at = h.pixelsAt;
    int x = 0, row = 0;  // row 0 at the bottom
    // Indices past the right edge are dropped but still move x; they do not run on into the next
    // row. The row test is needed too, as a move can take row beyond the top in the middle of the
    // loop.
    auto put = [&](unsigned index) {
        if (x < width && row < height)
            frame.setPixel(x, height - 1 - row, paletteColour(h, index));
        ++x;
    };
    const std::size_t end = in.b.size();
    // Reaching the top row's end is enough, so the end-of-picture escape may be absent. Pixels
    // that a move or an early end skips keep what the Frame constructor gave them.
    while (row < height) {
        if (at + 2 > end) {
            unreadable(reason, kBmp, "its run-length coded pixels end early");
            return false;
        }
        const unsigned count = in.b[at], value = in.b[at + 1];
        at += 2;
        if (count > 0) {
            // At 4 bits the high half comes first: count 5 with value 0x12 draws 1, 2, 1, 2, 1.
            for (unsigned i = 0; i < count; ++i)
                put(four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
            continue;
        }
        if (value == 0) {
            x = 0;
            ++row;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (at + 2 > end) {
                unreadable(reason, kBmp, "its run-length coded pixels end early");
                return false;
            }
            x += in.b[at];
            row += in.b[at + 1];
            at += 2;
        } else {
            // Five indices at 4 bits take 3 bytes, and at then moves by 4 to pass the padding. The
            // check leaves the padding out; if it is absent, the test at the top of the loop
            // catches at lying past the end.
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            if (at + bytes > end) {
                unreadable(reason, kBmp, "its run-length coded pixels end early");
                return false;
            }
            for (unsigned i = 0; i < value; ++i)
                put(four ? ((i & 1) ? in.b[at + i / 2] & 0x0F : in.b[at + i / 2] >> 4) : in.b[at + i]);
            at += bytes + (bytes & 1);
        }
    }
    return true;
}

}  // namespace

// With headerOnly the result carries just a width and height, and cut-short pixels go unnoticed,
// since only the header has been read.
std::optional<Frame> readBmp(std::span<const std::uint8_t> bytes, bool headerOnly, std::string* reason)
{
    const Bytes in{bytes};
    std::optional<Header> h = readHeader(in, reason);
    if (!h)
        return std::nullopt;
    const bool topDown = h->height < 0;
    const int width = int(h->width), height = int(topDown ? -h->height : h->height);
    if (headerOnly) {
        Frame sized;
        sized.width = width;
        sized.height = height;
        return sized;
    }
    Frame frame(width, height);
    if (h->compression == Rle8 || h->compression == Rle4) {
        if (!readRunLengths(in, *h, frame, reason))
            return std::nullopt;
        return frame;
    }

    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 120 bits, so (120 + 31) /
    // 32 * 4 = 16 bytes, one of them padding.
    const std::uint64_t stride = (std::uint64_t(width) * h->bits + 31) / 32 * 4;
    const std::uint64_t due = std::uint64_t(h->pixelsAt) + stride * std::uint64_t(height);
    // The loop below reads without further checks and relies on this one. The last row's padding
    // counts as due too.
    if (due > bytes.size())
        return picture_reading::cutShort(reason, bytes.size(), due);
    const std::uint32_t bytesPerPixel = h->bits / 8;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in8 = bytes.data() + h->pixelsAt + std::size_t(y) * stride;
        // y counts rows as stored, to counts them from the top of the frame.
        const int to = topDown ? y : height - 1 - y;
        std::uint8_t* out = frame.row(to);
        for (int x = 0; x < width; ++x, out += 3) {
            Rgb c{};
            switch (h->bits) {
            // The leftmost pixel is in the highest bit, so x = 0 shifts by 7 and x = 7 by 0.
            case 1: c = paletteColour(*h, (in8[x / 8] >> (7 - x % 8)) & 1); break;
            case 4: c = paletteColour(*h, (x & 1) ? in8[x / 2] & 0x0F : in8[x / 2] >> 4); break;
            case 8: c = paletteColour(*h, in8[x]); break;
            case 24: c = {in8[3 * x + 2], in8[3 * x + 1], in8[3 * x]}; break;
            default: {
                const std::uint8_t* p = in8 + std::size_t(x) * bytesPerPixel;
                const std::uint32_t word = bytesPerPixel == 2 ? std::uint32_t(p[0] | p[1] << 8) : Bytes{{p, 4}}.u32(0);
                c = {h->channels[0].of(word), h->channels[1].of(word), h->channels[2].of(word)};
            }
            }
            std::memcpy(out, c.data(), 3);
        }
    }
    return frame;
}

}  // namespace tavrin
