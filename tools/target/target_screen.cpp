#include "tools/target/target_screen.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <array>
#include <cstring>

#include "capture/screen_format.h"
#include "export/safe_file.h"

namespace tavrin {
namespace {

// 5 x 7 glyphs, one byte a row, bit 4 the leftmost column.
struct Glyph {
    char c;
    std::array<std::uint8_t, 7> rows;
};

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
};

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
constexpr int kGreyFirst = 16, kGreyCount = 64;
constexpr int kRedFirst = 80, kGreenFirst = 128, kBlueFirst = 176, kRampCount = 48;
constexpr int kWheelFirst = 224, kWheelCount = 32;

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
        const int v = i * 255 / (kGreyCount - 1);
        setEntry(p, kGreyFirst + i, v, v, v);
    }
    for (int i = 0; i < kRampCount; ++i) {
        const int v = (i + 1) * 255 / kRampCount;
        setEntry(p, kRedFirst + i, v, 0, 0);
        setEntry(p, kGreenFirst + i, 0, v, 0);
        setEntry(p, kBlueFirst + i, 0, 0, v);
    }
    for (int i = 0; i < kWheelCount; ++i) {
        const QColor c = QColor::fromHsv(i * 360 / kWheelCount, 255, 255);
        setEntry(p, kWheelFirst + i, c.red(), c.green(), c.blue());
    }
    return p;
}

class Canvas {
public:
    explicit Canvas(std::vector<std::uint8_t>& pixels) : px_(pixels) {}

    void fill(int x0, int y0, int w, int h, std::uint8_t index)
    {
        for (int y = y0; y < y0 + h; ++y)
            std::memset(px_.data() + std::size_t(y) * kScreenWidth + x0, index, std::size_t(w));
    }

    // Text in the 5 x 7 font, each font pixel drawn as scale x scale.
    void text(int x, int y, const char* s, int scale, std::uint8_t index)
    {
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

    static int textWidth(const char* s, int scale) { return int(std::strlen(s)) * 6 * scale - scale; }

private:
    std::vector<std::uint8_t>& px_;
};

}  // namespace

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
    c.text((kScreenWidth - Canvas::textWidth(title, 2)) / 2, 129, title, 2, kWhite);

    // Every palette entry: 16 x 16 cells of 40 x 16, entry 0 top left, with
    // dark grey lines between cells.
    constexpr int gridTop = 152, cellW = 40, cellH = 16;
    for (int i = 0; i < kPaletteEntries; ++i)
        c.fill((i % 16) * cellW, gridTop + (i / 16) * cellH, cellW, cellH, std::uint8_t(i));
    for (int col = 1; col < 16; ++col)
        c.fill(col * cellW, gridTop, 1, 16 * cellH, kDarkGrey);
    for (int row = 1; row < 16; ++row)
        c.fill(0, gridTop + row * cellH, kScreenWidth, 1, kDarkGrey);

    // Gradients: grey, then red, green and blue.
    constexpr int rampTop = gridTop + 16 * cellH;  // 408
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

std::optional<TargetScreen> screenFromImageFile(const QString& path, QString* error)
{
    // By descriptor, without waiting: a FIFO or a device is refused.
    constexpr qint64 kLargestPicture = 256 * 1024 * 1024;
    QString reason;
    std::optional<QByteArray> bytes = readRegularFile(path, kLargestPicture, &reason);
    if (bytes && bytes->size() > kLargestPicture) {
        bytes.reset();
        reason = QStringLiteral("larger than 256 MB");
    }
    if (!bytes) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, reason);
        return std::nullopt;
    }
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QImage source = reader.read();
    if (source.isNull()) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, reader.errorString());
        return std::nullopt;
    }

    QImage fitted(kScreenWidth, kScreenHeight, QImage::Format_RGB32);
    fitted.fill(Qt::black);
    {
        const QImage scaled = source.scaled(kScreenWidth, kScreenHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&fitted);
        painter.drawImage((kScreenWidth - scaled.width()) / 2, (kScreenHeight - scaled.height()) / 2, scaled);
    }
    const QImage indexed = fitted.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);

    TargetScreen t{std::vector<std::uint8_t>(kScreenBytes), std::vector<std::uint8_t>(kPaletteBytes)};
    for (int y = 0; y < kScreenHeight; ++y)
        std::memcpy(t.screen.data() + std::size_t(y) * kScreenWidth, indexed.constScanLine(y), kScreenWidth);
    const QList<QRgb> colours = indexed.colorTable();
    for (int i = 0; i < int(colours.size()) && i < kPaletteEntries; ++i)
        setEntry(t.palette, i, qRed(colours[i]), qGreen(colours[i]), qBlue(colours[i]));
    return t;
}

}  // namespace tavrin
