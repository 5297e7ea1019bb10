// Saving the screen image: formats, and never harming an existing file;
// reading known-good pictures back.
#include <gtest/gtest.h>

#include <png.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "export/compare_refusals.h"
#include "export/image_export.h"
#include "export/image_formats.h"
#include "export/known_picture.h"
#include "export/picture_encoders.h"
#include "export/png_encoder.h"
#include "support/frames.h"
#include "support/temp_folder.h"

namespace tavrin {
namespace {

using namespace std::string_view_literals;
using Bytes = std::vector<std::uint8_t>;

// A folder of its own for each test, removed with everything in it.
using test::TempFolder;

Bytes readAll(const std::string& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// Bytes written as hexadecimal pairs, spaces and line breaks between them
// ignored: "42 4D 46 00".
Bytes hex(std::string_view digits)
{
    Bytes out;
    std::string pair;
    for (const char c : digits) {
        if (c == ' ' || c == '\n')
            continue;
        pair += c;
        if (pair.size() == 2) {
            out.push_back(std::uint8_t(std::stoul(pair, nullptr, 16)));
            pair.clear();
        }
    }
    return out;
}

std::string printable(const Bytes& b)
{
    std::string s;
    char two[4];
    for (const std::uint8_t v : b) {
        std::snprintf(two, sizeof two, "%02X ", v);
        s += two;
    }
    return s;
}

// A 2 x 2 picture worked through by hand below: red, green on top; blue
// and (1, 2, 3) beneath.
Frame twoByTwo()
{
    Frame f(2, 2);
    f.setPixel(0, 0, {255, 0, 0});
    f.setPixel(1, 0, {0, 255, 0});
    f.setPixel(0, 1, {0, 0, 255});
    f.setPixel(1, 1, {1, 2, 3});
    return f;
}

// The same picture by palette: entry 0 (10, 20, 30), entry 1 (200, 100, 50);
// indices 0 1 on top, 1 0 beneath.
Frame twoByTwoIndexed()
{
    Frame f(2, 2);
    f.palette = {{10, 20, 30}, {200, 100, 50}};
    f.indices = {0, 1, 1, 0};
    for (int i = 0; i < 4; ++i)
        f.setPixel(i % 2, i / 2, f.palette[f.indices[std::size_t(i)]]);
    return f;
}

// A PNG's chunks in file order, read from its own bytes.
struct Chunk {
    std::string type;
    Bytes data;
};

std::vector<Chunk> pngChunks(const Bytes& png)
{
    std::vector<Chunk> chunks;
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16 | std::uint32_t(png[at + 2]) << 8 |
               png[at + 3];
    };
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = be32(at);
        if (at + 12 + length > png.size())
            break;
        chunks.push_back({std::string(png.begin() + std::ptrdiff_t(at + 4), png.begin() + std::ptrdiff_t(at + 8)),
                          Bytes(png.begin() + std::ptrdiff_t(at + 8), png.begin() + std::ptrdiff_t(at + 8 + length))});
        at += 12 + length;
    }
    return chunks;
}

// A PNG decoded by libpng on its own, as red, green, blue rows.
std::optional<Frame> decodedByLibpng(const Bytes& png)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    Frame f(int(image.width), int(image.height));
    if (!png_image_finish_read(&image, nullptr, f.rgb.data(), 0, nullptr))
        return std::nullopt;
    return f;
}

class ExportTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir.filePath(name); }
    static void writeFile(const std::string& p, std::string_view bytes)
    {
        std::ofstream f(p, std::ios::binary);
        ASSERT_TRUE(f.write(bytes.data(), std::streamsize(bytes.size())).flush()) << p;
    }
    std::vector<std::string> filesInDir() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder dir;
    const Frame screen = test::expectedImage(test::everyByteScreen());
};

// The formats that are a header and the rows, byte for byte.
TEST_F(ExportTest, BmpPpmAndTiffAreTheirHeadersAndTheRows)
{
    const Frame picture = twoByTwo();
    const struct {
        const char* format;
        Bytes (*encode)(const Frame&, std::string*);
        Frame picture;
        Bytes bytes;
    } cases[] = {
        {"24-bit BMP", &encodeBmp, picture,
         hex("42 4D  46 00 00 00  00 00 00 00  36 00 00 00"         // BM, 70 bytes, pixels at 54
             "28 00 00 00  02 00 00 00  02 00 00 00  01 00  18 00"  // 40-byte header, 2 x 2, 1 plane, 24 bits
             "00 00 00 00  10 00 00 00  C4 0E 00 00  C4 0E 00 00"   // no compression, 16 bytes, 3780 a metre
             "00 00 00 00  00 00 00 00"                             // no colour table
             "FF 00 00  03 02 01  00 00"                            // the bottom row first: blue, (1, 2, 3)
             "00 00 FF  00 FF 00  00 00")},                         // red, green; each padded to 8 bytes
        {"4-bit BMP", &encodeIndexedBmp, twoByTwoIndexed(),
         hex("42 4D  46 00 00 00  00 00 00 00  3E 00 00 00"         // 70 bytes, pixels at 62
             "28 00 00 00  02 00 00 00  02 00 00 00  01 00  04 00"  // 4 bits: two entries only
             "00 00 00 00  08 00 00 00  61 0F 00 00  61 0F 00 00"   // 3937 a metre
             "02 00 00 00  02 00 00 00"                             // two colours, both important
             "1E 14 0A 00  32 64 C8 00"                             // blue, green, red, 0
             "10 00 00 00"                                          // bottom row: 1 0, padded to 4
             "01 00 00 00")},                                       // top row: 0 1
        {"PPM", &encodePpm, picture, bytesOf("P6\n2 2\n255\n\xFF\0\0\0\xFF\0\0\0\xFF\x01\x02\x03"sv)},
        {"TIFF", &encodeTiff, picture,
         hex("49 49 2A 00  08 00 00 00"                          // little-endian, the IFD at 8
             "0D 00"                                             // 13 entries: tag, type, count, value or where it is
             "00 01 04 00 01 00 00 00 02 00 00 00"               // width 2
             "01 01 04 00 01 00 00 00 02 00 00 00"               // height 2
             "02 01 03 00 03 00 00 00 AA 00 00 00"               // 8, 8, 8 bits, at 170
             "03 01 03 00 01 00 00 00 01 00 00 00"               // no compression
             "06 01 03 00 01 00 00 00 02 00 00 00"               // RGB
             "11 01 04 00 01 00 00 00 C0 00 00 00"               // the strip at 192
             "15 01 03 00 01 00 00 00 03 00 00 00"               // 3 samples a pixel
             "16 01 04 00 01 00 00 00 02 00 00 00"               // 2 rows a strip
             "17 01 04 00 01 00 00 00 0C 00 00 00"               // 12 bytes in the strip
             "1A 01 05 00 01 00 00 00 B0 00 00 00"               // X resolution at 176
             "1B 01 05 00 01 00 00 00 B8 00 00 00"               // Y resolution at 184
             "1C 01 03 00 01 00 00 00 01 00 00 00"               // red, green, blue together
             "28 01 03 00 01 00 00 00 02 00 00 00"               // resolution in inches
             "00 00 00 00"                                       // no other IFD
             "08 00 08 00 08 00"                                 // bits a sample
             "60 00 00 00 01 00 00 00  60 00 00 00 01 00 00 00"  // 96 / 1 an inch, twice
             "FF 00 00 00 FF 00 00 00 FF 01 02 03")},            // the rows, top first
    };
    for (const auto& c : cases) {
        std::string reason;
        const Bytes written = c.encode(c.picture, &reason);
        EXPECT_EQ(written, c.bytes) << c.format << "\nwritten:  " << printable(written)
                                    << "\nexpected: " << printable(c.bytes);
        const std::optional<Frame> back = readKnownPicture(written, &reason);
        ASSERT_TRUE(back) << c.format << ": " << reason;
        EXPECT_TRUE(samePixels(*back, c.picture)) << c.format;
    }
}

// PNG through libpng: what the file says it is, and what libpng, reading
// it on its own, makes of it.
TEST_F(ExportTest, PngsAreTruecolourOrPaletteAsAsked)
{
    const Frame indexed = twoByTwoIndexed();
    const struct {
        const char* kind;
        Bytes png;
        std::uint8_t colourType;
        Bytes palette;
    } cases[] = {
        {"truecolour", encodeRgbPng(screen), 2, {}},
        {"palette", encodeIndexedPng(indexed), 3, hex("0A 14 1E  C8 64 32")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const Frame& picture = c.colourType == 3 ? indexed : screen;
        const std::vector<Chunk> chunks = pngChunks(c.png);
        ASSERT_GE(chunks.size(), 3u);
        EXPECT_EQ(chunks.front().type, "IHDR");
        EXPECT_EQ(chunks.back().type, "IEND");
        const Bytes ihdr = chunks.front().data;
        ASSERT_EQ(ihdr.size(), 13u);
        const auto be32 = [&](std::size_t at) {
            return int(ihdr[at]) << 24 | ihdr[at + 1] << 16 | ihdr[at + 2] << 8 | ihdr[at + 3];
        };
        EXPECT_EQ(be32(0), picture.width);
        EXPECT_EQ(be32(4), picture.height);
        EXPECT_EQ(ihdr[8], 8) << "bits a sample";
        EXPECT_EQ(ihdr[9], c.colourType);
        EXPECT_EQ(ihdr[12], 0) << "not interlaced";
        Bytes plte;
        for (const Chunk& chunk : chunks) {
            if (chunk.type == "PLTE")
                plte = chunk.data;
            EXPECT_NE(chunk.type, "tRNS") << "every colour opaque";
        }
        EXPECT_EQ(plte, c.palette);
        const std::optional<Frame> decoded = decodedByLibpng(c.png);
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(samePixels(*decoded, picture));
    }
}

TEST_F(ExportTest, BmpIsA24Bit640By480Bitmap)
{
    std::string error;
    ASSERT_TRUE(saveScreenImage(screen, path("shot.bmp"), &error)) << error;
    const Bytes bytes = readAll(path("shot.bmp"));
    ASSERT_EQ(bytes.size(), 54u + 640 * 480 * 3);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    auto le32 = [&](std::size_t at) {
        return std::int32_t(std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
                            std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24);
    };
    EXPECT_EQ(le32(18), 640);
    EXPECT_EQ(le32(22), 480) << "bottom-up";
    EXPECT_EQ(bytes[28], 24) << "bits per pixel";
    const std::optional<Frame> back = readKnownPicture(bytes, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_TRUE(samePixels(*back, screen));
}

TEST_F(ExportTest, TheExtensionAloneChoosesTheFormat)
{
    const struct {
        const char* name;
        const char* format;
    } cases[] = {{"a.png", "png"},  {"b.PNG", "png"},   {"c.bmp", "bmp"},  {"d.ppm", "ppm"},
                 {"e.tif", "tiff"}, {"f.TIFF", "tiff"}, {"g.jpg", "jpeg"}, {"h.Jpeg", "jpeg"}};
    for (const auto& c : cases) {
        std::string error;
        ASSERT_TRUE(saveScreenImage(screen, path(c.name), &error)) << c.name << error;
        const char* format = knownPictureFormat(readAll(path(c.name)));
        ASSERT_NE(format, nullptr) << c.name;
        EXPECT_STREQ(format, c.format) << c.name;
    }
}

TEST_F(ExportTest, ReplacesAnExistingFileWithoutAsking)
{
    writeFile(path("old.bmp"), "old contents");
    ASSERT_TRUE(saveScreenImage(screen, path("old.bmp"), nullptr));
    EXPECT_EQ(knownPictureSize(readAll(path("old.bmp")), nullptr), (PictureSize{640, 480}));
}

// Every format Tavrin saves in keeps every pixel, JPEG aside, which keeps
// the size and comes close.
TEST_F(ExportTest, TheExactFormatsKeepEveryPixel)
{
    // Besides the screen, a picture whose rows need padding in a BMP and
    // whose neighbours differ every way a PNG filter predicts; and a smooth
    // one, which JPEG keeps well.
    Frame odd(5, 3), smooth(64, 48);
    for (int y = 0; y < odd.height; ++y)
        for (int x = 0; x < odd.width; ++x)
            odd.setPixel(x, y,
                         {std::uint8_t((x * 97 + y * 31) & 0xFF), std::uint8_t((255 - x * 60) & 0xFF),
                          std::uint8_t((y * 120 + x * 7) & 0xFF)});
    for (int y = 0; y < smooth.height; ++y)
        for (int x = 0; x < smooth.width; ++x)
            smooth.setPixel(x, y, {std::uint8_t(x * 4), std::uint8_t(y * 5), 128});
    for (const Frame* picture : {&screen, static_cast<const Frame*>(&odd), static_cast<const Frame*>(&smooth)}) {
        for (const char* name : {"a.png", "a.bmp", "a.ppm", "a.tif", "a.TIFF", "a.jpg", "a.jpeg"}) {
            SCOPED_TRACE(std::string(name) + " of " + std::to_string(picture->width));
            const PictureFormat* format = pictureFormatFor(name);
            ASSERT_NE(format, nullptr);
            std::string error;
            ASSERT_TRUE(saveScreenImage(*picture, path(name), &error)) << error;
            const std::optional<Frame> back = readKnownPicture(readAll(path(name)), &error);
            ASSERT_TRUE(back) << error;
            EXPECT_EQ(back->width, picture->width);
            EXPECT_EQ(back->height, picture->height);
            if (format->exact) {
                EXPECT_TRUE(samePixels(*back, *picture));
            } else if (picture == &smooth) {
                int largest = 0;
                for (std::size_t i = 0; i < picture->rgb.size(); ++i)
                    largest = std::max(largest, std::abs(int(back->rgb[i]) - int(picture->rgb[i])));
                EXPECT_LE(largest, 8) << "quality 95 keeps a smooth picture close";
            }
        }
    }
}

// JPEG at quality 95: its luminance table is the standard one scaled to a
// tenth (quality q above 50 scales by 2 - q / 50), each entry at least 1.
TEST_F(ExportTest, JpegIsSavedAtQuality95)
{
    std::string error;
    const std::optional<Bytes> jpeg = encodeScreenImage(screen, "shot.jpg", &error);
    ASSERT_TRUE(jpeg) << error;
    // The standard luminance table, in the zig-zag order a DQT holds it.
    constexpr int kStandard[64] = {16, 11, 12,  14,  12,  10, 16, 14,  13,  14,  18,  17,  16, 19,  24,  40,
                                   26, 24, 22,  22,  24,  49, 35, 37,  29,  40,  58,  51,  61, 60,  57,  51,
                                   56, 55, 64,  72,  92,  78, 64, 68,  87,  69,  55,  56,  80, 109, 81,  87,
                                   95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
    std::size_t at = 2;
    while (at + 4 < jpeg->size() && !((*jpeg)[at] == 0xFF && (*jpeg)[at + 1] == 0xDB))
        at += 2 + (std::size_t((*jpeg)[at + 2]) << 8 | (*jpeg)[at + 3]);
    ASSERT_LT(at + 5 + 64, jpeg->size()) << "no DQT";
    ASSERT_EQ((*jpeg)[at + 4], 0) << "table 0, 8-bit entries";
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ((*jpeg)[at + 5 + std::size_t(i)], std::max(1, (kStandard[i] * 10 + 50) / 100)) << i;
}

// Known-good pictures as other programs write them: BMPs stored top-down,
// with a colour table or bit fields, the PPM family in text, grey.
TEST_F(ExportTest, KnownPicturesAreReadInEveryLayoutTheirFormatAllows)
{
    const Frame picture = twoByTwo();
    const Frame grey = [] {
        Frame f(2, 2);
        f.setPixel(0, 0, {0, 0, 0});
        f.setPixel(1, 0, {255, 255, 255});
        f.setPixel(0, 1, {51, 51, 51});
        f.setPixel(1, 1, {102, 102, 102});
        return f;
    }();
    const struct {
        const char* kind;
        Bytes file;
        Frame picture;
    } cases[] = {
        {"top-down BMP",
         hex("42 4D 46 00 00 00 00 00 00 00 36 00 00 00  28 00 00 00 02 00 00 00  FE FF FF FF"  // height -2
             "01 00 18 00 00 00 00 00 10 00 00 00 C4 0E 00 00 C4 0E 00 00 00 00 00 00 00 00 00 00"
             "00 00 FF 00 FF 00 00 00"  // the top row first
             "FF 00 00 03 02 01 00 00"),
         picture},
        {"8-bit BMP with a short table",
         hex("42 4D 42 00 00 00 00 00 00 00 3E 00 00 00  28 00 00 00 02 00 00 00 02 00 00 00"
             "01 00 08 00 00 00 00 00 08 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00"
             "1E 14 0A 00 32 64 C8 00"  // two entries
             "01 00 00 00 00 01 00 00"),
         twoByTwoIndexed()},
        {"16-bit BMP, 5 bits a channel",
         hex("42 4D 3E 00 00 00 00 00 00 00 36 00 00 00  28 00 00 00 02 00 00 00 02 00 00 00"
             "01 00 10 00 00 00 00 00 08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
             "00 00 FF 7F"    // black, white
             "00 7C E0 03"),  // red, green; the bottom row was first
         [] {
             Frame f(2, 2);
             f.setPixel(0, 0, {255, 0, 0});
             f.setPixel(1, 0, {0, 255, 0});
             f.setPixel(1, 1, {255, 255, 255});
             return f;
         }()},
        {"binary PPM with a comment", bytesOf("P6\n# made by hand\n2 2\n255\n\xFF\0\0\0\xFF\0\0\0\xFF\x01\x02\x03"sv),
         picture},
        {"plain PPM", bytesOf("P3 2 2 255\n255 0 0  0 255 0\n0 0 255  1 2 3\n"), picture},
        {"binary PGM out of 5", bytesOf("P5 2 2 5\n\x00\x05\x01\x02"sv), grey},
        {"plain PGM, 16-bit values", bytesOf("P2 2 2 65535 0 65535 13107 26214"), grey},
    };
    for (const auto& c : cases) {
        std::string reason;
        const std::optional<Frame> read = readKnownPicture(c.file, &reason);
        ASSERT_TRUE(read) << c.kind << ": " << reason;
        EXPECT_FALSE(read->indexed()) << c.kind;
        EXPECT_TRUE(samePixels(*read, c.picture)) << c.kind;
        EXPECT_EQ(knownPictureSize(c.file, &reason), (PictureSize{2, 2})) << c.kind;
    }
}

// A picture that is not whole, or not a picture, is refused with the
// reason; one cut short says how far it came.
TEST_F(ExportTest, BrokenPicturesAreRefusedWithTheirReason)
{
    const Frame picture = twoByTwo();
    auto cut = [](Bytes b, std::size_t n) {
        EXPECT_LT(n, b.size());
        b.resize(std::min(n, b.size()));
        return b;
    };
    auto half = [&](Bytes b) { return cut(b, b.size() / 2); };
    Bytes badCrc = encodeRgbPng(picture);
    badCrc[30] ^= 0x01;  // inside IHDR's CRC
    Bytes bigBmp = encodeBmp(Frame(1000, 1000));
    const struct {
        const char* kind;
        Bytes file;
        const char* says;
    } cases[] = {
        {"a BMP cut short", cut(bigBmp, 2000), "it is cut short (2,000 of the 3,000,054 bytes its header promises)"},
        {"a BMP header cut short", cut(encodeBmp(picture), 30), "it is not a BMP picture that can be read ("},
        {"a PPM cut short", cut(encodePpm(picture), 20), "it is cut short (20 of the 23 bytes its header promises)"},
        {"a plain PPM with values missing", bytesOf("P3 2 2 255 1 2 3"),
         "it is not a PPM picture that can be read (it ends after 3 of the 12 values its header promises)"},
        {"a PNG cut short", half(encodeRgbPng(screen)), "it is not a PNG picture that can be read ("},
        {"a PNG with a wrong CRC", badCrc, "it is not a PNG picture that can be read ("},
        {"a JPEG cut short", half(*encodeScreenImage(screen, "a.jpg", nullptr)),
         "it is not a JPEG picture that can be read ("},
        {"a TIFF cut short", cut(encodeTiff(picture), 100), "it is not a TIFF picture that can be read ("},
        {"a TIFF whose pixels are cut short", half(encodeTiff(screen)), "it is not a TIFF picture that can be read ("},
        {"a TGA", hex("00 00 02 00 00 00 00 00 00 00 00 00 02 00 02 00 18 00"), kNotAKnownPicture},
        {"an empty file", {}, kNotAKnownPicture},
        {"a black-and-white PBM", bytesOf("P1 2 2 1 0 0 1"), kNotAKnownPicture},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_FALSE(readKnownPicture(c.file, &reason)) << c.kind;
        EXPECT_TRUE(reason.starts_with(c.says)) << c.kind << ": " << reason;
    }
    // The size alone is read from a header that is whole.
    std::string reason;
    EXPECT_EQ(knownPictureSize(cut(bigBmp, 2000), &reason), (PictureSize{1000, 1000})) << reason;
}

// Savers racing for the free names of one folder: each takes a name of its
// own, and each file holds the bytes of the saver that took it.
TEST_F(ExportTest, NewNamesAreClaimedOnceEvenWhenSavesRace)
{
    constexpr int kSavers = 4, kEach = 10;
    for (int round = 0; round < 10; ++round) {
        std::filesystem::remove_all(path("race"));
        ASSERT_TRUE(std::filesystem::create_directory(path("race")));
        std::vector<std::thread> savers;
        std::atomic<int> failures{0};
        for (int s = 0; s < kSavers; ++s)
            savers.emplace_back([&, s] {
                for (int i = 0; i < kEach; ++i) {
                    const Bytes bytes = bytesOf(std::to_string(s * 1000 + i));
                    const auto name = saveNewFileBytes(
                        bytes, [&](int attempt) { return path("race/shot-" + std::to_string(attempt) + ".png"); },
                        nullptr);
                    if (!name || readAll(*name) != bytes)
                        ++failures;
                }
            });
        for (std::thread& t : savers)
            t.join();
        EXPECT_EQ(failures.load(), 0);
        const auto count = std::distance(std::filesystem::directory_iterator(path("race")), {});
        EXPECT_EQ(count, kSavers * kEach) << "every save its own file, no temporary file left";
    }
}

// Files saved from several threads at once get the umask's mode, and the
// process keeps its umask: reading it by setting it, from two threads at
// once, left it 0 and every later file world-writable.
TEST_F(ExportTest, SavesFromSeveralThreadsKeepTheUmask)
{
    const mode_t before = ::umask(027);
    constexpr int kSavers = 4, kEach = 200;
    std::vector<std::thread> savers;
    for (int s = 0; s < kSavers; ++s)
        savers.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i)
                EXPECT_TRUE(saveFileBytes(bytesOf("x"), path("m" + std::to_string(s) + "-" + std::to_string(i)), nullptr));
        });
    for (std::thread& t : savers)
        t.join();
    const mode_t after = ::umask(before);
    EXPECT_EQ(after, mode_t(027)) << "the process's umask is as it was";
    int wrong = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        struct stat st {};
        if (entry.path().filename().string().starts_with("m") && ::stat(entry.path().c_str(), &st) == 0)
            wrong += (st.st_mode & 0777) != 0640;
    }
    EXPECT_EQ(wrong, 0) << "files not 0640 under umask 027";
}

// A replaced file stays the file it was: its other hard links see the new
// bytes, and another user's file keeps its owner and group (as root; no one
// else may give a file away).
TEST_F(ExportTest, AReplacedFileKeepsItsLinksAndItsOwner)
{
    writeFile(path("shot.bmp"), "old contents");
    ASSERT_EQ(::link(path("shot.bmp").c_str(), path("again.bmp").c_str()), 0);
    std::string error;
    ASSERT_TRUE(saveFileBytes(bytesOf("new contents"), path("shot.bmp"), &error)) << error;
    EXPECT_EQ(readAll(path("again.bmp")), bytesOf("new contents")) << "the hard link still shares the file";

    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    struct stat st {};
    const uid_t nobody = 65534;
    writeFile(path("theirs.bmp"), "theirs");
    ASSERT_EQ(::chown(path("theirs.bmp").c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(path("theirs.bmp").c_str(), 0640), 0);
    ASSERT_TRUE(saveFileBytes(bytesOf("ours now"), path("theirs.bmp"), &error)) << error;
    ASSERT_EQ(::stat(path("theirs.bmp").c_str(), &st), 0);
    EXPECT_EQ(readAll(path("theirs.bmp")), bytesOf("ours now"));
    EXPECT_EQ(st.st_uid, nobody);
    EXPECT_EQ(st.st_gid, nobody);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ExportTest, FailuresSayWhyAndLeaveTheExistingFileAlone)
{
    const struct {
        const char* name;
        bool nullImage;
        const char* reason;
    } cases[] = {
        {"nothing-yet.bmp", true, "no captured screen"},
        {"unknown.xyz", false,
         "Tavrin does not save pictures as \".xyz\": that format would not keep every pixel of the capture, or no "
         "writer for it is installed. Use .png, .bmp, .ppm, .tif, .tiff (every pixel kept), or .jpg, .jpeg "
         "(smaller, not exact)."},
        {"shrunk.ico", false, "Tavrin does not save pictures as \".ico\""},
        {"black-and-white.pbm", false, "Tavrin does not save pictures as \".pbm\""},
        {"palette.GIF", false, "Tavrin does not save pictures as \".GIF\""},
        {"no-extension", false, "\"no-extension\" has no extension"},
    };
    for (const auto& c : cases) {
        writeFile(path(c.name), "precious");
        std::string error;
        EXPECT_FALSE(saveScreenImage(c.nullImage ? Frame() : screen, path(c.name), &error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(readAll(path(c.name)), bytesOf("precious")) << c.name;
    }
}

TEST_F(ExportTest, AFolderThatDoesNotExistIsAFailure)
{
    std::string error;
    EXPECT_FALSE(saveScreenImage(screen, path("missing/shot.bmp"), &error));
    EXPECT_EQ(error, "Could not save " + path("missing/shot.bmp") + ": No such file or directory.");
}

// A name too long for a message keeps its first and last 60 characters
// (as UTF-16 counts them), cut only between characters.
TEST_F(ExportTest, AVeryLongNameIsShownByItsEnds)
{
    std::vector<std::string> characters = {"/", "n", "o", "n", "e", "/"};
    const char* const kinds[] = {"a", "\xC3\xA9", "\xE2\x82\xAC"};  // a, e acute, the euro sign
    while (characters.size() < 59)
        characters.push_back(kinds[characters.size() % 3]);
    characters.push_back("\xF0\x9F\x98\x80");  // two UTF-16 units, the 60th and 61st: not in the head
    while (characters.size() < 135)
        characters.push_back(kinds[characters.size() % 3]);
    for (const char* c : {"x", ".", "p", "n", "g"})
        characters.push_back(c);
    auto join = [&](std::size_t from, std::size_t to) {
        std::string s;
        for (std::size_t i = from; i < to; ++i)
            s += characters[i];
        return s;
    };
    std::string error;
    EXPECT_FALSE(saveScreenImage(screen, join(0, characters.size()), &error));
    EXPECT_EQ(error, "Could not save " + join(0, 59) + "..." + join(characters.size() - 60, characters.size()) +
                         ": No such file or directory.");
}

// A disk that fills up half way through the file must leave the old file
// whole and no temporary file behind. The file size limit plays the full disk.
TEST_F(ExportTest, AWriteThatFailsHalfWayKeepsTheOldFile)
{
    writeFile(path("keep.bmp"), "precious");
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool saved = saveScreenImage(screen, path("keep.bmp"), &error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(error, "Could not save " + path("keep.bmp") + ": File too large.");
    EXPECT_EQ(readAll(path("keep.bmp")), bytesOf("precious"));
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"keep.bmp"});
}

// A staged file is invisible until committed: dropped, or committed after
// the cancel signal, it leaves the folder as it was; committed, it replaces
// the old file as a plain save does. Both for a new name and one in use,
// and for a file with other links, which is written in place at commit.
TEST_F(ExportTest, AStagedFileCountsOnlyOnceCommitted)
{
    writeFile(path("old.bmp"), "old contents");
    writeFile(path("linked.bmp"), "linked contents");
    ASSERT_EQ(::link(path("linked.bmp").c_str(), path("other-link.bmp").c_str()), 0);
    const std::vector<std::string> before{"linked.bmp", "old.bmp", "other-link.bmp"};
    CancelSignal cancelled;
    cancelled.trigger();
    for (const char* name : {"new.bmp", "old.bmp", "linked.bmp"}) {
        SCOPED_TRACE(name);
        const std::optional<std::vector<std::uint8_t>> earlier =
            std::filesystem::exists(path(name)) ? std::optional(readAll(path(name))) : std::nullopt;
        std::string error;
        {
            StagedFile dropped = stageFileBytes(bytesOf("dropped"), path(name), &error);
            ASSERT_TRUE(dropped) << error;
            EXPECT_EQ(filesInDir(), before) << "nothing shows while staged";
        }
        EXPECT_EQ(filesInDir(), before) << "nothing is left when dropped";

        StagedFile interrupted = stageFileBytes(bytesOf("interrupted"), path(name), &error);
        ASSERT_TRUE(interrupted) << error;
        EXPECT_FALSE(interrupted.commit(&error, &cancelled));
        EXPECT_EQ(error, "Saving " + path(name) + " was interrupted; the file was left as it was.");
        EXPECT_EQ(filesInDir(), before);
        if (earlier) {
            EXPECT_EQ(readAll(path(name)), *earlier);
        }
    }
    std::string error;
    for (const char* name : {"new.bmp", "old.bmp", "linked.bmp"}) {
        StagedFile staged = stageFileBytes(bytesOf(std::string("now ") + name), path(name), &error);
        ASSERT_TRUE(staged && staged.commit(&error)) << name << ": " << error;
        EXPECT_EQ(readAll(path(name)), bytesOf(std::string("now ") + name));
        EXPECT_FALSE(staged.commit(&error)) << "a staged file is committed once";
    }
    EXPECT_EQ(readAll(path("other-link.bmp")), bytesOf("now linked.bmp"));
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"linked.bmp", "new.bmp", "old.bmp", "other-link.bmp"}));
}

// What a comparison refuses, in tavrin-capture --expect and in the Python
// module alike: writing over the known-good picture or the mask by any of
// its names, and a mask that leaves every pixel out.
TEST_F(ExportTest, KeptFilesAreKnownByEveryNameAndAMaskMustLeaveAPixel)
{
    writeFile(path("golden.png"), "golden");
    writeFile(path("mask.png"), "mask");
    ASSERT_TRUE(std::filesystem::create_directory(path("folder")));
    ASSERT_EQ(::symlink("golden.png", path("soft-link.png").c_str()), 0);
    ASSERT_EQ(::link(path("mask.png").c_str(), path("hard-link.png").c_str()), 0);
    const KeptFiles kept{path("golden.png"), path("mask.png")};
    const struct {
        std::string name;
        KeptFiles kept;
        KeptFile replaced;
    } cases[] = {
        {path("golden.png"), kept, KeptFile::Expected},
        {path("folder/../golden.png"), kept, KeptFile::Expected},
        {path("soft-link.png"), kept, KeptFile::Expected},
        {path("mask.png"), kept, KeptFile::Mask},
        {path("hard-link.png"), kept, KeptFile::Mask},
        {path("other.png"), kept, KeptFile::None},
        {path("folder/golden.png"), kept, KeptFile::None},
        // Only the files there are: no mask, or a picture that came from no file.
        {path("hard-link.png"), KeptFiles{path("golden.png"), {}}, KeptFile::None},
        {path("soft-link.png"), KeptFiles{{}, path("mask.png")}, KeptFile::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.kept.replacedBy(c.name), c.replaced) << c.name;

    Frame mask(16, 8);
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            mask.setPixel(x, y, {127, 127, 127});  // darker than mid-grey: left out
    EXPECT_FALSE(maskComparesAny(mask));
    mask.setPixel(15, 7, {128, 128, 128});
    EXPECT_TRUE(maskComparesAny(mask));
}

}  // namespace
}  // namespace tavrin
