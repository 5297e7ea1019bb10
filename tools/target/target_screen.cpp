/*
 * Builds what a simulated target sends: a test card or a given picture, packed into the pixel and
 * palette bytes of a profile. Cards are drawn as palette indices on a plain byte canvas with a
 * small built-in font, while Qt decodes, scales and dithers images. Both routes end in
 * encodeScreen(), which packs rows and pixels or hands a JPEG profile's picture to jpegScreen();
 * the default frame alone bypasses it and is written straight as indices. Colours must already be
 * reduced to the profile's palette before encodeScreen() is called. Results are returned by value,
 * except that markFrameNumber() changes the picture it is given.
 */
#include "tools/target/target_screen.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "capture/screen_format.h"
#include "export/safe_file.h"
#include "tools/target/jpeg_frames.h"

namespace tavrin {
namespace {

// 5 x 7 glyphs, one byte a row, bit 4 the leftmost column.
struct Glyph {
    // Matched exactly, so a lower-case letter does not find its capital.
    char c;
    // Top row first. In 'L', 0x10 lights the leftmost column alone and the closing 0x1F lights all
    // five.
    std::array<std::uint8_t, 7> rows;
};

// Holds just the characters listed: J, Q, Z, the space and lower case are absent and come out as
// gaps. A title that uses a new character needs its glyph added here.
constexpr Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}}, {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
};

// Linear search, which is enough for a table this short. The pointer refers to static data and
// stays valid; null means that text() leaves a gap.
const Glyph* glyphFor(char c)
{
    for (const auto& g : kFont)
        if (g.c == c)
            return &g;
    return nullptr;  // blank
}

// Palette layout: 0-15 the sixteen classic text-mode colours, 16-79 a grey
// ramp, 80-127 red, 128-175 green, 176-223 blue, 224-255 a colour wheel.
enum : std::uint8_t {
    // These values double as row numbers of the `classic` table in makePalette(), so the two must
    // keep the same order. classicColours() also relies on the sixteen coming first.
    kBlack = 0,
    kBlue = 1,
    kGreen = 2,
    kCyan = 3,
    kRed = 4,
    kMagenta = 5,
    kBrown = 6,
    kLightGrey = 7,
    kDarkGrey = 8,
    kBrightBlue = 9,
    kBrightGreen = 10,
    kBrightCyan = 11,
    kBrightRed = 12,
    kBrightMagenta = 13,
    kYellow = 14,
    kWhite = 15,
};
// The ranges must adjoin and end at 256: 16 + 64 = 80, 80 + 48 = 128, 128 + 48 = 176, 176 + 48 =
// 224, 224 + 32 = 256. Changing one count means moving every range after it.
constexpr int kGreyFirst = 16, kGreyCount = 64;
constexpr int kRedFirst = 80, kGreenFirst = 128, kBlueFirst = 176, kRampCount = 48;
constexpr int kWheelFirst = 224, kWheelCount = 32;

// Stores the entry blue first, the order colourTable() reads back. `i` is not checked and must lie
// within the palette.
void setEntry(std::vector<std::uint8_t>& palette, int i, int r, int g, int b)
{
    std::uint8_t* e = palette.data() + i * kPaletteEntryBytes;
    e[0] = std::uint8_t(b);
    e[1] = std::uint8_t(g);
    e[2] = std::uint8_t(r);
    e[3] = 0;  // no meaning; a well-behaved target sends zero
}

std::vector<std::uint8_t> makePalette()
{
    std::vector<std::uint8_t> p(kPaletteBytes);
    constexpr int classic[16][3] = {
        {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
        {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
        {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
    };
    for (int i = 0; i < 16; ++i)
        setEntry(p, i, classic[i][0], classic[i][1], classic[i][2]);
    for (int i = 0; i < kGreyCount; ++i) {
        // Dividing by count - 1 makes both ends exact: i = 0 gives 0, i = 1 gives 4 and i = 63
        // gives 255.
        const int v = i * 255 / (kGreyCount - 1);
        setEntry(p, kGreyFirst + i, v, v, v);
    }
    for (int i = 0; i < kRampCount; ++i) {
        // Counting from i + 1 keeps black out of the ramps, since the grey ramp already has it:
        // the first step is 255 / 48 = 5 and the last is 255.
        const int v = (i + 1) * 255 / kRampCount;
        setEntry(p, kRedFirst + i, v, 0, 0);
        setEntry(p, kGreenFirst + i, 0, v, 0);
        setEntry(p, kBlueFirst + i, 0, 0, v);
    }
    for (int i = 0; i < kWheelCount; ++i) {
        // Hue steps of 11.25 degrees, rounded down: entry 1 is at 11 and entry 31 at 348. Dividing
        // by the count rather than count - 1 stops the wheel from ending on the red it began with.
        const QColor c = QColor::fromHsv(i * 360 / kWheelCount, 255, 255);
        setEntry(p, kWheelFirst + i, c.red(), c.green(), c.blue());
    }
    return p;
}

// Draws palette indices into a caller's byte buffer, one byte a pixel, rows packed without
// padding. It keeps a reference, so the vector must outlive it and hold width times the height
// drawn on.
class Canvas {
public:
    explicit Canvas(std::vector<std::uint8_t>& pixels, int width = kScreenWidth) : px_(pixels), width_(width) {}

    // Does not clip: the rectangle must lie inside the buffer. One that runs past the right edge
    // would continue at the start of the next row, and one below the last row would write beyond
    // the vector.
    void fill(int x0, int y0, int w, int h, std::uint8_t index)
    {
        for (int y = y0; y < y0 + h; ++y)
            std::memset(px_.data() + std::size_t(y) * std::size_t(width_) + x0, index, std::size_t(w));
    }

    // Text in the 5 x 7 font, each font pixel drawn as scale x scale.
    void text(int x, int y, const char* s, int scale, std::uint8_t index)
    {
        // Each character advances 6 font columns, five for the glyph and one as a gap. The step is
        // in the loop header, so the `continue` for a character without a glyph still moves on and
        // leaves a blank of full width.
        for (; *s; ++s, x += 6 * scale) {
            const Glyph* g = glyphFor(*s);
            if (!g)
                continue;
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (g->rows[row] & (0x10 >> col))
                        fill(x + col * scale, y + row * scale, scale, scale, index);
        }
    }

    // The gap after the last character is not counted, which makes centring exact: 44 characters
    // at scale 2 take 44 * 12 - 2 = 526 pixels. Every character counts, with or without a glyph.
    static int textWidth(const char* s, int scale) { return int(std::strlen(s)) * 6 * scale - scale; }

private:
    std::vector<std::uint8_t>& px_;
    int width_;
};

QList<QRgb> colourTable(const std::vector<std::uint8_t>& bgrx)
{
    QList<QRgb> table;
    // Takes four bytes an entry and ignores an incomplete one at the end. qRgb() makes each colour
    // opaque.
    for (std::size_t i = 0; i + 3 < bgrx.size(); i += 4)
        table.append(qRgb(bgrx[i + 2], bgrx[i + 1], bgrx[i]));
    return table;
}

// The sixteen classic text-mode colours: an indexed4 target's palette.
QList<QRgb> classicColours()
{
    return colourTable(makePalette()).mid(0, 16);
}

// The test card at any size, in the 256 entries of makePalette(): the
// default screen's parts in the same order, each given its share of the
// height. Top and bottom, left and right all differ, so a frame turned
// over or mirrored shows at once.
QImage testCard(int w, int h)
{
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h));
    Canvas c(px, w);
    constexpr std::uint8_t bars[] = {kWhite,         kYellow,    kBrightCyan, kBrightGreen,
                                     kBrightMagenta, kBrightRed, kBrightBlue, kBlack};
    // At h = 480 the shares are 120, 32 and 72 rows, as on the default screen. The minimum of 1
    // keeps each part from vanishing by rounding; the clamps further down keep the parts inside a
    // very low picture.
    const int barsH = std::max(1, h / 4), titleH = std::max(1, h / 15), rampH = std::max(1, h * 72 / 480);
    // Column by column, so a width that 8 does not divide still gets all its bars without a gap:
    // the index x * 8 / w runs from 0 to 7 over the row.
    for (int x = 0; x < w; ++x)
        c.fill(x, 0, 1, std::min(barsH, h), bars[x * 8 / w]);
    const int titleTop = std::min(barsH, h - 1);
    c.fill(0, titleTop, w, std::min(titleH, h - titleTop), kBlue);
    // A glyph is 7 rows high, so 9 leaves a row free above and below. Under 135 rows the strip is
    // less than 9 high, the scale becomes 0 and no title is drawn.
    const int scale = titleH / 9;
    const std::string size = std::to_string(w) + " X " + std::to_string(h);
    // Tries the full title, then the size alone, and draws the first that fits with a pixel spare
    // on each side for the white frame. If neither fits, the strip stays plain blue; text() must
    // not be called with a title that is too wide, as it does not clip.
    for (const std::string& title : {"TAVRIN TEST SCREEN - " + size, size}) {
        if (scale < 1 || Canvas::textWidth(title.c_str(), scale) > w - 2)
            continue;
        c.text((w - Canvas::textWidth(title.c_str(), scale)) / 2, titleTop + (titleH - 7 * scale) / 2, title.c_str(),
               scale, kWhite);
        break;
    }
    const int gridTop = std::min(titleTop + titleH, h), rampTop = std::max(gridTop, h - rampH);
    // Can be 0 in a very low picture. The loop below then has no rows, so the division by gridH is
    // never reached.
    const int gridH = rampTop - gridTop;
    for (int y = gridTop; y < rampTop; ++y)
        for (int x = 0; x < w; ++x)
            c.fill(x, y, 1, 1, std::uint8_t(((y - gridTop) * 16 / gridH) * 16 + x * 16 / w));
    const int bandH = std::max(1, (h - rampTop) / 4);
    for (int x = 0; x < w; ++x)
        for (int band = 0; band < 4; ++band) {
            const int top = rampTop + band * bandH;
            // The last band takes the rows left over by the division. At h = 100 the gradients
            // have 15 rows and bandH is 3, so blue gets 6. With fewer than four rows the later
            // bands would start at or below the bottom, and the check on `bottom > top` skips
            // them.
            const int bottom = band == 3 ? h : std::min(h, top + bandH);
            const std::uint8_t index = band == 0 ? std::uint8_t(kGreyFirst + x * kGreyCount / w)
                                                 : std::uint8_t((band == 1   ? kRedFirst
                                                                 : band == 2 ? kGreenFirst
                                                                             : kBlueFirst) +
                                                                x * kRampCount / w);
            if (bottom > top)
                c.fill(x, top, 1, bottom - top, index);
        }
    // Drawn last, or the bars, grid and gradients would cover it.
    c.fill(0, 0, w, 1, kWhite);
    c.fill(0, h - 1, w, 1, kWhite);
    c.fill(0, 0, 1, h, kWhite);
    c.fill(w - 1, 0, 1, h, kWhite);

    QImage card(w, h, QImage::Format_Indexed8);
    card.setColorTable(colourTable(makePalette()));
    // Row by row, because QImage pads each scan line to a multiple of four bytes while `px` is
    // packed: a 150-pixel row takes 152 bytes in the image.
    for (int y = 0; y < h; ++y)
        std::memcpy(card.scanLine(y), px.data() + std::size_t(y) * std::size_t(w), std::size_t(w));
    return card;
}

// Black and white, greys dithered: a picture a mono1 target can show.
QImage blackAndWhite(const QImage& picture)
{
    // The way back to RGB32 gives encodeScreen() the 32-bit pixels it reads for Mono1. By then
    // each is pure black or white, so its threshold at 128 keeps the dither pattern exactly.
    return picture.convertToFormat(QImage::Format_Mono, Qt::DiffuseDither).convertToFormat(QImage::Format_RGB32);
}

// Whether the profile's frame is the default one, which gets the screen it
// always had, byte for byte.
bool defaultFrame(const TargetProfile& p)
{
    const TargetProfile& vga = vgaTarget();
    // Just these five fields decide. A profile that differs from the default in anything else
    // still gets the fixed card.
    return p.width == vga.width && p.height == vga.height && p.format == vga.format &&
           p.paletteFormat == vga.paletteFormat && p.rows == vga.rows;
}

// One palette entry in the profile's palette format.
void putEntry(std::uint8_t* e, PaletteFormat f, QRgb c)
{
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    switch (f) {
    case PaletteFormat::Bgrx: e[0] = std::uint8_t(b), e[1] = std::uint8_t(g), e[2] = std::uint8_t(r), e[3] = 0; break;
    case PaletteFormat::Rgb: e[0] = std::uint8_t(r), e[1] = std::uint8_t(g), e[2] = std::uint8_t(b); break;
    case PaletteFormat::Bgr: e[0] = std::uint8_t(b), e[1] = std::uint8_t(g), e[2] = std::uint8_t(r); break;
    case PaletteFormat::Rgb565le: {
        // Keeps the top 5, 6 and 5 bits. For (255, 85, 85) that is 31, 21 and 10, so v = 0xFAAA,
        // sent low byte first as AA FA.
        const unsigned v = unsigned(r >> 3) << 11 | unsigned(g >> 2) << 5 | unsigned(b >> 3);
        e[0] = std::uint8_t(v & 0xFF), e[1] = std::uint8_t(v >> 8);
        break;
    }
    }
}

// The size a profile's picture is drawn at: its own, or for a JPEG target
// that takes each frame's size, kJpegTargetWidth x kJpegTargetHeight.
QSize pictureSize(const TargetProfile& p)
{
    if (p.variableLength() && !p.sizeFixed())
        return {kJpegTargetWidth, kJpegTargetHeight};
    return {p.width, p.height};
}

// A JPEG target's screen: the picture, and one JPEG of it. (The JPEG is
// empty when libjpeg cannot be loaded; the target says so when it starts.)
TargetScreen jpegScreen(const QImage& source)
{
    // The rows are read as QRgb below, which holds for a 32-bit format such as this one.
    const QImage rgb = source.convertToFormat(QImage::Format_RGB32);
    TargetScreen t;
    t.picture = Frame(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            t.picture.setPixel(x, y, {std::uint8_t(qRed(line[x])), std::uint8_t(qGreen(line[x])),
                                      std::uint8_t(qBlue(line[x]))});
    }
    // Encoded with the default layout and without an error text. The palette stays empty, as a
    // JPEG carries its own colours.
    t.screen = encodeJpegFrame(t.picture, {}, nullptr);
    return t;
}

}  // namespace

// The fixed card for the default frame. Positions are absolute, for 640 x 480, and later parts
// paint over earlier ones, so the order of the steps matters.
TargetScreen makeTestScreen()
{
    TargetScreen t{std::vector<std::uint8_t>(kScreenBytes), makePalette()};
    Canvas c(t.screen);

    // Colour bars, brightest first.
    constexpr std::uint8_t bars[] = {kWhite,         kYellow,    kBrightCyan, kBrightGreen,
                                     kBrightMagenta, kBrightRed, kBrightBlue, kBlack};
    for (int i = 0; i < 8; ++i)
        c.fill(i * 80, 0, 80, 120, bars[i]);

    // Title strip.
    c.fill(0, 120, kScreenWidth, 32, kBlue);
    const char* title = "TAVRIN TEST SCREEN - 640 X 480 - 256 COLOURS";
    // The text is 526 wide, so it starts at x = 57. Its 14 rows from 129 leave 9 free rows above
    // and below in the 32-row strip.
    c.text((kScreenWidth - Canvas::textWidth(title, 2)) / 2, 129, title, 2, kWhite);

    // Every palette entry: 16 x 16 cells of 40 x 16, entry 0 top left, with
    // dark grey lines between cells.
    constexpr int gridTop = 152, cellW = 40, cellH = 16;
    for (int i = 0; i < kPaletteEntries; ++i)
        c.fill((i % 16) * cellW, gridTop + (i / 16) * cellH, cellW, cellH, std::uint8_t(i));
    // The lines replace the first column and top row of the cells they border, so they must follow
    // the cells. They add no width: the grid stays 640 x 256.
    for (int col = 1; col < 16; ++col)
        c.fill(col * cellW, gridTop, 1, 16 * cellH, kDarkGrey);
    for (int row = 1; row < 16; ++row)
        c.fill(0, gridTop + row * cellH, kScreenWidth, 1, kDarkGrey);

    // Gradients: grey, then red, green and blue.
    constexpr int rampTop = gridTop + 16 * cellH;  // 408
    // The heights 32, 14, 13 and 13 make up the 72 rows from 408 to 480. A grey step is 640 / 64 =
    // 10 pixels wide; a colour step is 13 or 14.
    for (int x = 0; x < kScreenWidth; ++x) {
        c.fill(x, rampTop, 1, 32, std::uint8_t(kGreyFirst + x * kGreyCount / kScreenWidth));
        const int ramp = x * kRampCount / kScreenWidth;
        c.fill(x, rampTop + 32, 1, 14, std::uint8_t(kRedFirst + ramp));
        c.fill(x, rampTop + 46, 1, 13, std::uint8_t(kGreenFirst + ramp));
        c.fill(x, rampTop + 59, 1, 13, std::uint8_t(kBlueFirst + ramp));
    }

    // A one-pixel white frame shows whether any edge went missing.
    c.fill(0, 0, kScreenWidth, 1, kWhite);
    c.fill(0, kScreenHeight - 1, kScreenWidth, 1, kWhite);
    c.fill(0, 0, 1, kScreenHeight, kWhite);
    c.fill(kScreenWidth - 1, 0, 1, kScreenHeight, kWhite);
    return t;
}

TargetScreen makeTestScreen(const TargetProfile& profile)
{
    if (defaultFrame(profile))
        return makeTestScreen();
    const QSize size = pictureSize(profile);
    const QImage card = testCard(size.width(), size.height());
    // The card goes in as it is, so its indices and colour table reach the target unchanged and
    // each grid cell still shows its own palette entry.
    if (profile.format == PixelFormat::Indexed8)
        return encodeScreen(card, profile);
    // Through RGB32 first, because Qt returns an image that already has the wanted format
    // unchanged, with its 256 indices. ThresholdDither picks the nearest of the sixteen colours,
    // which keeps the bars and cells flat.
    if (profile.format == PixelFormat::Indexed4)
        return encodeScreen(card.convertToFormat(QImage::Format_RGB32)
                                .convertToFormat(QImage::Format_Indexed8, classicColours(), Qt::ThresholdDither),
                            profile);
    if (profile.format == PixelFormat::Mono1)
        return encodeScreen(blackAndWhite(card), profile);
    // Also the way for JPEG profiles, which encodeScreen() passes on to jpegScreen().
    return encodeScreen(card.convertToFormat(QImage::Format_RGB32), profile);
}

// For an indexed profile `picture` must already be an 8-bit indexed image whose indices fit the
// profile; this is not checked. Other formats are converted here. A picture larger than the
// profile is cropped and a smaller one leaves zero bytes; nothing is scaled.
TargetScreen encodeScreen(const QImage& picture, const TargetProfile& p)
{
    if (p.variableLength())
        return jpegScreen(picture);
    // The vectors start zeroed, which the formats that pack several pixels into a byte need, since
    // they add their bits with |=.
    TargetScreen t{std::vector<std::uint8_t>(p.screenBytes()), std::vector<std::uint8_t>(p.paletteBytes())};
    const QImage source = p.indexed() ? picture : picture.convertToFormat(QImage::Format_RGB32);
    const std::size_t rowBytes = p.rowBytes();
    for (int y = 0; y < p.height && y < source.height(); ++y) {
        // Bottom-up profiles get the picture's first row last: with 480 rows, y = 0 goes to row
        // 479.
        const int row = p.rows == RowOrder::TopDown ? y : p.height - 1 - y;
        std::uint8_t* out = t.screen.data() + std::size_t(row) * rowBytes;
        const uchar* line = source.constScanLine(y);
        // Meaningful for the direct-colour formats, whose source is RGB32. The indexed cases read
        // `line`, one byte a pixel.
        const auto* rgb = reinterpret_cast<const QRgb*>(line);
        for (int x = 0; x < p.width && x < source.width(); ++x) {
            switch (p.format) {
            case PixelFormat::Indexed8: out[x] = line[x]; break;
            // The even pixel takes the high nibble: indices 3 and 12 side by side become 0x3C.
            case PixelFormat::Indexed4: out[x / 2] |= std::uint8_t((line[x] & 0x0F) << ((x & 1) ? 0 : 4)); break;
            case PixelFormat::Mono1:
                if (qGray(rgb[x]) >= 128)
                    out[x / 8] |= std::uint8_t(0x80 >> (x & 7));
                break;
            case PixelFormat::Gray8: out[x] = std::uint8_t(qGray(rgb[x])); break;
            case PixelFormat::Rgb332:
                // Three bits of red, three of green, two of blue: (255, 170, 85) gives 7, 5 and 1,
                // packed as 0xF5.
                out[x] = std::uint8_t((qRed(rgb[x]) >> 5) << 5 | (qGreen(rgb[x]) >> 5) << 2 | qBlue(rgb[x]) >> 6);
                break;
            case PixelFormat::Rgb565le:
            case PixelFormat::Rgb565be: {
                const unsigned v = unsigned(qRed(rgb[x]) >> 3) << 11 | unsigned(qGreen(rgb[x]) >> 2) << 5 |
                                   unsigned(qBlue(rgb[x]) >> 3);
                const bool le = p.format == PixelFormat::Rgb565le;
                // The same 16-bit value in either byte order: 0xFAAA goes out as AA FA in
                // little-endian and FA AA in big-endian.
                out[x * 2] = std::uint8_t(le ? v & 0xFF : v >> 8);
                out[x * 2 + 1] = std::uint8_t(le ? v >> 8 : v & 0xFF);
                break;
            }
            case PixelFormat::Rgb888:
                out[x * 3] = std::uint8_t(qRed(rgb[x]));
                out[x * 3 + 1] = std::uint8_t(qGreen(rgb[x]));
                out[x * 3 + 2] = std::uint8_t(qBlue(rgb[x]));
                break;
            case PixelFormat::Bgr888:
                out[x * 3] = std::uint8_t(qBlue(rgb[x]));
                out[x * 3 + 1] = std::uint8_t(qGreen(rgb[x]));
                out[x * 3 + 2] = std::uint8_t(qRed(rgb[x]));
                break;
            case PixelFormat::Jpeg: break;  // encoded whole, above
            }
        }
    }
    if (p.indexed()) {
        const QList<QRgb> colours = source.colorTable();
        const std::size_t size = p.paletteEntryBytes();
        // Stops at the shorter of the two tables: surplus colours are dropped, and entries the
        // image has no colour for stay zero.
        for (int i = 0; i < int(colours.size()) && i < p.paletteEntries(); ++i)
            putEntry(t.palette.data() + std::size_t(i) * size, p.paletteFormat, colours[i]);
    }
    return t;
}

// Fits the whole picture in, keeping its proportions, with black bars on the spare sides. A 1600 x
// 900 source on a 640 x 480 target becomes 640 x 360, drawn from y = 60.
TargetScreen screenFromImage(const QImage& source, const TargetProfile& p)
{
    const QSize size = pictureSize(p);
    QImage fitted(size, QImage::Format_RGB32);
    fitted.fill(Qt::black);
    {
        const QImage scaled = source.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&fitted);
        painter.drawImage((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2, scaled);
    }
    if (p.format == PixelFormat::Indexed8)
        return encodeScreen(fitted.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither), p);
    if (p.format == PixelFormat::Indexed4)
        return encodeScreen(fitted.convertToFormat(QImage::Format_Indexed8, classicColours(), Qt::DiffuseDither), p);
    if (p.format == PixelFormat::Mono1)
        return encodeScreen(blackAndWhite(fitted), p);
    return encodeScreen(fitted, p);
}

// Puts the number at the top left, white on a black plate, so it can be read over any picture. The
// picture is changed in place.
void markFrameNumber(Frame& picture, std::size_t number)
{
    // Drawn into indices (0 black, 1 white) first, with the font's canvas,
    // then put on the picture where they fall inside its one-pixel frame.
    const std::string digits = std::to_string(number);
    // Scales with the height: 480 rows give 8. "12" then needs 88 pixels plus a margin of 2 font
    // pixels on each side, a plate of 120 x 88.
    const int scale = std::max(1, picture.height / 60);
    const int w = Canvas::textWidth(digits.c_str(), scale) + 4 * scale, h = 11 * scale;
    std::vector<std::uint8_t> marks(std::size_t(w) * std::size_t(h), 0);
    Canvas(marks, w).text(2 * scale, 2 * scale, digits.c_str(), scale, 1);
    // The bounds spare the outermost pixels on every side. A number too wide for the picture is
    // cut off at the right, and a picture under 3 pixels in either direction is left alone.
    for (int y = 0; y < h && y + 1 < picture.height - 1; ++y)
        for (int x = 0; x < w && x + 1 < picture.width - 1; ++x) {
            const std::uint8_t v = marks[std::size_t(y) * std::size_t(w) + std::size_t(x)] ? 255 : 0;
            picture.setPixel(x + 1, y + 1, {v, v, v});
        }
}

std::optional<TargetScreen> screenFromImageFile(const std::string& path, std::string* error)
{
    return screenFromImageFile(path, vgaTarget(), error);
}

std::optional<TargetScreen> screenFromImageFile(const std::string& path, const TargetProfile& profile,
                                                std::string* error)
{
    // By descriptor, without waiting: a FIFO or a device is refused.
    constexpr std::int64_t kLargestPicture = 256 * 1024 * 1024;
    std::string reason;
    std::optional<std::vector<std::uint8_t>> bytes = readRegularFile(path, kLargestPicture, &reason);
    // Exactly 256 MB is still accepted. Resetting `bytes` sends an oversized file down the same
    // error path as one that could not be read.
    if (bytes && std::int64_t(bytes->size()) > kLargestPicture) {
        bytes.reset();
        reason = "larger than 256 MB";
    }
    if (!bytes) {
        // `error` may be null, which is why the reason is gathered in a local string first.
        if (error)
            *error = "cannot read " + path + ": " + reason;
        return std::nullopt;
    }
    QByteArray data(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
    // The buffer refers to `data` and the reader to the buffer, so both must live until read() has
    // returned.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Has to be set before read(), so that a photo with an orientation tag comes out upright.
    reader.setAutoTransform(true);
    const QImage source = reader.read();
    // Without this check, a file that is no readable image would go on to be scaled as a null
    // picture.
    if (source.isNull()) {
        if (error)
            *error = "cannot read " + path + ": " + reader.errorString().toStdString();
        return std::nullopt;
    }
    return screenFromImage(source, profile);
}

}  // namespace tavrin
