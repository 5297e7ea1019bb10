// Indexed pictures: the received indices as pixels and the received palette
// as the colour table, checked by reading the files' own headers, tables
// and rows (a PNG's through libpng, with no conversion asked for).
#include <gtest/gtest.h>

#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "export/indexed_export.h"
#include "support/frames.h"
#include "support/processes.h"
#include "support/temp_folder.h"

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A folder of its own for each test, removed with everything in it.
using test::TempFolder;

// Reads the raw bytes with no whitespace skipped. A file that cannot be opened gives an empty
// result, which readIndexedFile turns into nullopt, because libpng's first read then finds too few
// bytes.
Bytes readAll(const std::string& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

bool writeFile(const std::string& p, std::string_view bytes)
{
    std::ofstream f(p, std::ios::binary);
    // The flush comes before the conversion to bool, so a write that fails only when the buffer is
    // emptied still makes this false.
    return bool(f.write(bytes.data(), std::streamsize(bytes.size())).flush());
}

// Marks every byte as arrived by setting both counts to the buffer sizes. Tests that need a
// partial capture lower one count afterwards and leave the buffers at full length.
RawFrame wholeFrame(const TargetScreen& t, const TargetProfile& p = vgaTarget())
{
    RawFrame f(p);
    f.screen.assign(t.screen.begin(), t.screen.end());
    f.palette.assign(t.palette.begin(), t.palette.end());
    f.screenArrived = f.screen.size();
    f.paletteArrived = f.palette.size();
    return f;
}

// The default target's palette as colours: blue, green, red, unused a entry.
std::vector<Rgb> tableOf(const std::vector<std::uint8_t>& palette)
{
    std::vector<Rgb> table;
    // The bound e + 3 skips an incomplete entry at the end, so all four bytes of each entry taken
    // are in range.
    for (std::size_t e = 0; e + 3 < palette.size(); e += 4)
        table.push_back({palette[e + 2], palette[e + 1], palette[e]});
    return table;
}

// Palettes that test the writers: all entries different; the grey ramp
// (entry i = grey i), which a writer might store as a greyscale picture
// without a table; every entry the same, which a writer might shrink.
TargetScreen withPalette(const std::string& kind)
{
    TargetScreen t = test::everyByteScreen();
    for (int e = 0; e < kPaletteEntries; ++e)
        for (int c = 0; c < 4; ++c) {
            std::uint8_t& b = t.palette[std::size_t(e) * 4 + std::size_t(c)];
            // Any other kind, such as "every entry different", leaves everyByteScreen's palette as
            // it came. In the grey ramp, entry 200 becomes the bytes 200, 200, 200, 0.
            if (kind == "grey ramp")
                b = c < 3 ? std::uint8_t(e) : 0;
            else if (kind == "all black")
                b = 0;
        }
    return t;
}

// An indexed picture as its file holds it: the colour table and the
// indices, top row first; `wrong` says what the file has that it should not.
struct IndexedFile {
    int width = 0, height = 0;
    std::vector<Rgb> table;
    Bytes indices;
    std::string wrong;
};

struct PngSource {
    const Bytes* bytes;
    std::size_t at;
};

// The read callback for libpng. It must deliver exactly the length asked for or not return at all,
// so `at` advances only after a full copy.
void readFromBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
    // Since `at` never passes the size, the subtraction cannot wrap, whereas `at + length` could.
    // png_error does not return: it jumps to the setjmp in readPng, so the copy below is not
    // reached.
    if (length > s->bytes->size() - s->at)
        png_error(png, "the file ends early");
    std::memcpy(data, s->bytes->data() + s->at, length);
    s->at += length;
}

// A palette PNG through libpng with no transformation: its IHDR must say 8
// bits and colour type 3, and it must have no transparency.
std::optional<IndexedFile> readPng(const Bytes& file)
{
    IndexedFile out;
    PngSource source{&file, 0};
    std::vector<png_bytep> rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, where setjmp then returns non-zero. A short or
    // damaged file, or one that is no PNG, therefore ends as nullopt with the libpng structures
    // freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_set_read_fn(png, &source, readFromBytes);
    png_read_info(png, info);
    out.width = int(png_get_image_width(png, info));
    out.height = int(png_get_image_height(png, info));
    const int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
    // A wrong format is noted rather than refused, so the test can print what was found. A
    // transparency chunk found below replaces this message.
    if (depth != 8 || type != PNG_COLOR_TYPE_PALETTE)
        out.wrong = "IHDR: " + std::to_string(depth) + " bits, colour type " + std::to_string(type);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        out.wrong = "a transparency chunk";
    png_colorp palette = nullptr;
    int entries = 0;
    // The palette pointer refers to memory that libpng owns and frees with the read structure, so
    // the colours are copied out here. Without a PLTE chunk the table stays empty and fails the
    // comparison with the expected one.
    if (png_get_PLTE(png, info, &palette, &entries))
        for (int e = 0; e < entries; ++e)
            out.table.push_back({palette[e].red, palette[e].green, palette[e].blue});
    // Other formats need up to 8 bytes a pixel (16 bits each of red, green, blue and alpha). The
    // larger buffer keeps libpng's writes in bounds even though the row pointers below are only
    // `width` bytes apart. Such rows overlap and their content means nothing, but `wrong` is
    // already set by then.
    out.indices.resize(std::size_t(out.width) * std::size_t(out.height) * (depth == 8 && type == 3 ? 1 : 8));
    for (int y = 0; y < out.height; ++y)
        rows.push_back(out.indices.data() + std::size_t(y) * std::size_t(out.width));
    png_read_image(png, rows.data());
    // Reads on to the end chunk, so a file cut off after its pixel data also fails.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    out.indices.resize(std::size_t(out.width) * std::size_t(out.height));
    return out;
}

// An indexed BMP read by hand: the 40-byte header, the table of "colours
// used" entries, the rows bottom-up at 8 or 4 bits a pixel.
std::optional<IndexedFile> readBmp(const Bytes& file)
{
    // Reads n bytes as a little-endian number, taking the highest byte first: 28 00 00 00 in hex
    // gives 40.
    auto le = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | file[at + std::size_t(i)];
        return v;
    };
    // The size test must come first, since it keeps the header reads after it in range: 54 is the
    // 14-byte file header plus the 40-byte information header.
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M' || le(14, 4) != 40)
        return std::nullopt;
    IndexedFile out;
    out.width = int(le(18, 4));
    out.height = int(le(22, 4));
    // In a BMP, a "colours used" field of 0 stands for the full table: 256 entries at 8 bits, 16
    // at 4 bits.
    const std::uint32_t bits = le(28, 2), used = le(46, 4) ? le(46, 4) : 1u << bits;
    if (bits != 8 && bits != 4)
        return std::nullopt;
    for (std::uint32_t e = 0; e < used; ++e) {
        const std::size_t at = 54 + e * 4;
        out.table.push_back({file[at + 2], file[at + 1], file[at]});
    }
    // BMP rows are padded to a multiple of 4 bytes. Six pixels at 4 bits are 24 bits, so (24 + 31)
    // / 32 * 4 gives 4 bytes; 640 pixels at 8 bits give 640, with no padding.
    const std::size_t stride = (std::size_t(out.width) * bits + 31) / 32 * 4, pixels = le(10, 4);
    if (file.size() < pixels + stride * std::size_t(out.height))
        return std::nullopt;
    // The row stored last is the top one, so counting down puts the indices in the same top-first
    // order as readPng.
    for (int y = out.height - 1; y >= 0; --y) {
        const std::uint8_t* row = file.data() + pixels + stride * std::size_t(y);
        // At 4 bits the left pixel is in the high half of the byte: 0xCD gives 0xC at x = 0 and
        // 0xD at x = 1.
        for (int x = 0; x < out.width; ++x)
            out.indices.push_back(bits == 8 ? row[x] : (x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4));
    }
    // Four bits can only reach entries 0 to 15, so a longer table would hold colours that no pixel
    // can name.
    if (bits != 8 && used > 16)
        out.wrong = std::to_string(bits) + " bits a pixel for " + std::to_string(used) + " colours";
    return out;
}

// The first byte chooses the reader, not the file's name. A PNG starts with 0x89, and content that
// is neither format goes to readPng, where libpng rejects it.
std::optional<IndexedFile> readIndexedFile(const Bytes& file)
{
    return file.size() > 2 && file[0] == 'B' ? readBmp(file) : readPng(file);
}

// A 16-entry target whose rows come bottom-up: two indices a byte.
TargetProfile sixteenColours()
{
    // Six pixels at two a byte make 3 bytes a row, so the three rows take 9 bytes, the length of
    // the hand-written screen in the first test.
    TargetProfile p = vgaTarget();
    p.name = "sixteen";
    p.width = 6;
    p.height = 3;
    p.format = PixelFormat::Indexed4;
    p.rows = RowOrder::BottomUp;
    return p;
}

class IndexedTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir.filePath(name); }
    TempFolder dir;
};

TEST_F(IndexedTest, TheImageHoldsTheIndicesAndThePaletteInOrder)
{
    const TargetScreen t = test::everyByteScreen();
    const Frame image = indexedImage(wholeFrame(t));
    ASSERT_TRUE(image.indexed());
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 480);
    EXPECT_EQ(image.palette, tableOf(t.palette)) << "blue, green, red; the fourth byte dropped";
    EXPECT_EQ(image.indices, t.screen);
    EXPECT_TRUE(samePixels(image, test::expectedImage(t))) << "the colours the indices give";

    RawFrame broken = wholeFrame(t);
    // Only the count changes; the palette buffer keeps its full length. The null image thus shows
    // that indexedImage goes by what arrived, not by the buffer size.
    broken.paletteArrived = 600;
    EXPECT_TRUE(indexedImage(broken).isNull());

    // Two indices a byte, the left in the high nibble; the last row sent is the top one.
    const TargetProfile p = sixteenColours();
    // The first three bytes, 01 23 45, are the row sent first and must come out as 0 to 5 in the
    // bottom row. CD EF FE, sent last, becomes the top row.
    const TargetScreen sixteen{{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE},
                               test::everyByteScreen(p).palette};
    const Frame small = indexedImage(wholeFrame(sixteen, p));
    EXPECT_EQ(small.indices, (Bytes{0xC, 0xD, 0xE, 0xF, 0xF, 0xE,  // the row sent last
                                    0x6, 0x7, 0x8, 0x9, 0xA, 0xB,  // the middle row
                                    0x0, 0x1, 0x2, 0x3, 0x4, 0x5}))
        << "the row sent first at the bottom";
    EXPECT_EQ(small.palette.size(), 16u);
    EXPECT_TRUE(samePixels(small, test::expectedImage(p, sixteen)));
}

TEST_F(IndexedTest, PngAndBmpKeepEveryIndexAndTheWholeTable)
{
    for (const char* kind : {"every entry different", "grey ramp", "all black"}) {
        const TargetScreen t = withPalette(kind);
        // The upper-case extension checks that the format is chosen without regard to case. From
        // the second palette on, each save also replaces the picture left by the round before.
        for (const char* extension : {"png", "bmp", "PNG"}) {
            const std::string file = path(std::string("shot.") + extension);
            const std::string what = std::string(kind) + " ." + extension;
            std::string error;
            ASSERT_TRUE(saveIndexedImage(wholeFrame(t), file, &error)) << error;
            const std::optional<IndexedFile> back = readIndexedFile(readAll(file));
            ASSERT_TRUE(back) << what;
            EXPECT_EQ(back->width, 640) << what;
            EXPECT_EQ(back->height, 480) << what;
            EXPECT_EQ(back->table, tableOf(t.palette)) << what;
            EXPECT_TRUE(back->indices == t.screen) << what << ": the pixels are the indices";
            EXPECT_TRUE(back->wrong.empty()) << what << ": " << back->wrong;
        }
    }
}

// Sixteen colours: a 16-entry table, and in a BMP four bits a pixel.
TEST_F(IndexedTest, SixteenColoursKeepTheirSixteenEntries)
{
    const TargetProfile p = sixteenColours();
    const TargetScreen t = test::everyByteScreen(p);
    // The expected values come from indexedImage, whose handling of this 4-bit, bottom-up layout
    // is checked against literal indices in the first test.
    const Frame image = indexedImage(wholeFrame(t, p));
    for (const char* name : {"small.png", "small.bmp"}) {
        std::string error;
        ASSERT_TRUE(saveIndexedImage(wholeFrame(t, p), path(name), &error)) << error;
        const Bytes bytes = readAll(path(name));
        const std::optional<IndexedFile> back = readIndexedFile(bytes);
        ASSERT_TRUE(back) << name;
        EXPECT_EQ(back->table, image.palette) << name;
        EXPECT_EQ(back->indices, image.indices) << name;
        EXPECT_TRUE(back->wrong.empty()) << name << ": " << back->wrong;
        if (bytes[0] == 'B') {
            // Byte 28 is the low byte of the bits-per-pixel field. readBmp accepts 8 bits as well,
            // so this line is what requires the packed form.
            EXPECT_EQ(bytes[28], 4) << "bits a pixel";
        }
    }
}

// Each case pairs a file name and a frame with words the error must contain. The target file
// exists beforehand with known content, so a save that truncates it before refusing is caught.
TEST_F(IndexedTest, RefusalsLeaveTheFileAlone)
{
    const RawFrame whole = wholeFrame(test::everyByteScreen());
    RawFrame broken = whole;
    broken.screenArrived = 1000;
    TargetProfile grey = vgaTarget();
    grey.format = PixelFormat::Gray8;
    const RawFrame noPalette = wholeFrame(test::everyByteScreen(grey), grey);
    ASSERT_EQ(::mkfifo(path("pipe.png").c_str(), 0600), 0);
    // The name passed to the save is a link, so the refusal has to come from what the link leads
    // to.
    ASSERT_EQ(::symlink(path("pipe.png").c_str(), path("link-to-pipe.png").c_str()), 0);
    const struct {
        const char* name;
        // A reference, so the frames declared above must outlive the table.
        const RawFrame& frame;
        const char* says;
    } cases[] = {
        {"shot.jpg", whole, "does not end in .png or .bmp: a picture that keeps the target's palette"},
        {"shot", whole, "saved as PNG or BMP"},
        {"broken.png", broken, "Only a whole capture can be saved with its palette: "},
        {"grey.png", noPalette, "A gray8 frame has no palette, so it cannot be saved indexed"},
        {"link-to-pipe.png", whole, "named pipe"},
    };
    for (const auto& c : cases) {
        // The link case skips the writing and the reading back, because opening a FIFO with nobody
        // at its other end would block the test.
        const bool link = std::filesystem::is_symlink(path(c.name));
        if (!link) {
            ASSERT_TRUE(writeFile(path(c.name), "precious"));
        }
        std::string error;
        EXPECT_FALSE(saveIndexedImage(c.frame, path(c.name), &error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        if (!link) {
            EXPECT_EQ(readAll(path(c.name)), Bytes({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'})) << c.name;
        }
    }
}

TEST_F(IndexedTest, AReplacedFileKeepsItsPermissions)
{
    ASSERT_TRUE(writeFile(path("shot.bmp"), "old"));
    // chmod is not subject to the umask, so the file has exactly this mode before the save.
    ASSERT_EQ(::chmod(path("shot.bmp").c_str(), 0640), 0);
    // Passing nullptr for the error also checks that a caller may do without the message.
    ASSERT_TRUE(saveIndexedImage(wholeFrame(test::everyByteScreen()), path("shot.bmp"), nullptr));
    struct stat st {};
    ASSERT_EQ(::stat(path("shot.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    const std::optional<IndexedFile> back = readIndexedFile(readAll(path("shot.bmp")));
    ASSERT_TRUE(back);
    // The full table proves that the picture was really written: the three bytes "old" would not
    // have been read as a picture at all.
    EXPECT_EQ(back->table.size(), 256u);
}

TEST_F(IndexedTest, TheCommandSavesTheServedIndicesAndPalette)
{
    test::TargetProcess target;
    ASSERT_TRUE(target.ready());
    const test::RunResult r = test::run(TAVRIN_CAPTURE_PATH, {"--port", target.port, "--indexed", "--output",
                                                              QString::fromStdString(path("screen.png"))});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The expected screen is made here, not fetched from the target process, so the test relies on
    // makeTestScreen giving the same bytes in both.
    const TargetScreen served = makeTestScreen();
    const std::optional<IndexedFile> back = readIndexedFile(readAll(path("screen.png")));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->table, tableOf(served.palette));
    EXPECT_TRUE(back->indices == served.screen);
}

}  // namespace
}  // namespace tavrin
