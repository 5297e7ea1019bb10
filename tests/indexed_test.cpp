// Indexed pictures: the received indices as pixels and the received palette
// as the colour table, checked with Qt's reader and by reading the files'
// own headers and tables.
#include <gtest/gtest.h>

#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/stat.h>

#include "export/indexed_export.h"
#include "support/frames.h"
#include "support/processes.h"

namespace tavrin {
namespace {

RawFrame wholeFrame(const TargetScreen& t)
{
    RawFrame f;
    f.screen.assign(t.screen.begin(), t.screen.end());
    f.palette.assign(t.palette.begin(), t.palette.end());
    f.screenArrived = f.screen.size();
    f.paletteArrived = f.palette.size();
    return f;
}

QList<QRgb> tableOf(const std::vector<std::uint8_t>& palette)
{
    QList<QRgb> table;
    for (int e = 0; e < kPaletteEntries; ++e)
        table << qRgb(palette[e * 4 + 2], palette[e * 4 + 1], palette[e * 4]);
    return table;
}

// Palettes that test the writers: all entries different; the grey ramp
// (entry i = grey i), which Qt's PNG writer would store as a greyscale PNG
// without a table; every entry the same, which a writer might shrink.
TargetScreen withPalette(const char* kind)
{
    TargetScreen t = test::everyByteScreen();
    for (int e = 0; e < kPaletteEntries; ++e)
        for (int c = 0; c < 4; ++c) {
            std::uint8_t& b = t.palette[std::size_t(e) * 4 + std::size_t(c)];
            if (std::string(kind) == "grey ramp")
                b = c < 3 ? std::uint8_t(e) : 0;
            else if (std::string(kind) == "all black")
                b = 0;
        }
    return t;
}

// The table a file carries, read from its own bytes: PNG's PLTE after an
// IHDR of 8 bits and colour type 3, BMP's table after an 8-bit header.
QList<QRgb> tableInFile(const QByteArray& file, QString* why)
{
    QList<QRgb> table;
    auto be32 = [&](qsizetype at) { return qFromBigEndian<quint32>(file.constData() + at); };
    auto le32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(file.constData() + at); };
    auto le16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(file.constData() + at); };
    if (file.startsWith("\x89PNG\r\n\x1a\n")) {
        for (qsizetype at = 8; at + 8 <= file.size();) {
            const quint32 length = be32(at);
            const QByteArray type = file.mid(at + 4, 4);
            const QByteArray data = file.mid(at + 8, length);
            if (type == "IHDR" && (data[8] != 8 || data[9] != 3))
                *why = QStringLiteral("IHDR: %1 bits, colour type %2").arg(int(data[8])).arg(int(data[9]));
            if (type == "PLTE")
                for (qsizetype i = 0; i + 2 < data.size(); i += 3)
                    table << qRgb(quint8(data[i]), quint8(data[i + 1]), quint8(data[i + 2]));
            if (type == "tRNS")
                *why = QStringLiteral("a transparency chunk");
            at += 12 + length;
        }
    } else if (file.startsWith("BM")) {
        const quint32 headerSize = le32(14);
        if (le16(28) != 8)
            *why = QStringLiteral("%1 bits a pixel").arg(le16(28));
        const quint32 used = le32(46) ? le32(46) : 256;
        for (quint32 e = 0; e < used; ++e) {
            const char* entry = file.constData() + 14 + headerSize + e * 4;
            table << qRgb(quint8(entry[2]), quint8(entry[1]), quint8(entry[0]));
        }
    }
    return table;
}

class IndexedTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(IndexedTest, TheImageHoldsTheIndicesAndThePaletteInOrder)
{
    const TargetScreen t = test::everyByteScreen();
    const QImage image = indexedImage(wholeFrame(t));
    ASSERT_EQ(image.format(), QImage::Format_Indexed8);
    EXPECT_EQ(image.size(), QSize(640, 480));
    EXPECT_EQ(image.colorTable(), tableOf(t.palette)) << "blue, green, red; the fourth byte dropped";
    for (int y : {0, 1, 239, 479})
        for (int x : {0, 1, 320, 639})
            EXPECT_EQ(image.pixelIndex(x, y), t.screen[std::size_t(y) * 640 + std::size_t(x)]);
    RawFrame broken = wholeFrame(t);
    broken.paletteArrived = 600;
    EXPECT_TRUE(indexedImage(broken).isNull());
}

TEST_F(IndexedTest, PngAndBmpKeepEveryIndexAndTheWholeTable)
{
    for (const char* kind : {"every entry different", "grey ramp", "all black"}) {
        const TargetScreen t = withPalette(kind);
        for (const char* extension : {"png", "bmp", "PNG"}) {
            const QString file = path(QStringLiteral("shot.%1").arg(extension));
            QString error;
            ASSERT_TRUE(saveIndexedImage(wholeFrame(t), file, &error)) << error.toStdString();
            const std::string what = std::string(kind) + " ." + extension;

            QImageReader reader(file);
            const QImage back = reader.read();
            ASSERT_EQ(back.format(), QImage::Format_Indexed8) << what;
            EXPECT_EQ(back.colorTable(), tableOf(t.palette)) << what;
            bool same = true;
            for (int y = 0; y < 480 && same; ++y)
                same = std::memcmp(back.constScanLine(y), t.screen.data() + std::size_t(y) * 640, 640) == 0;
            EXPECT_TRUE(same) << what << ": the pixels are the indices";

            QString wrong;
            EXPECT_EQ(tableInFile(test::fileBytes(file), &wrong), tableOf(t.palette)) << what;
            EXPECT_TRUE(wrong.isEmpty()) << what << ": " << wrong.toStdString();
        }
    }
}

TEST_F(IndexedTest, RefusalsLeaveTheFileAlone)
{
    const RawFrame whole = wholeFrame(test::everyByteScreen());
    RawFrame broken = whole;
    broken.screenArrived = 1000;
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.png")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(path("pipe.png"), path("link-to-pipe.png")));
    const struct {
        const char* name;
        const RawFrame& frame;
        const char* says;
    } cases[] = {
        {"shot.jpg", whole, "saved as PNG or BMP"},
        {"shot", whole, "saved as PNG or BMP"},
        {"broken.png", broken, "Only a whole capture"},
        {"link-to-pipe.png", whole, "named pipe"},
    };
    for (const auto& c : cases) {
        const bool link = QFileInfo(path(c.name)).isSymLink();
        if (!link) {
            ASSERT_TRUE(test::writeFile(path(c.name), "precious"));
        }
        QString error;
        EXPECT_FALSE(saveIndexedImage(c.frame, path(c.name), &error)) << c.name;
        EXPECT_TRUE(error.contains(c.says)) << c.name << ": " << error.toStdString();
        if (!link) {
            EXPECT_EQ(test::fileBytes(path(c.name)), "precious") << c.name;
        }
    }
}

TEST_F(IndexedTest, AReplacedFileKeepsItsPermissions)
{
    ASSERT_TRUE(test::writeFile(path("shot.bmp"), "old"));
    ASSERT_TRUE(QFile::setPermissions(path("shot.bmp"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_TRUE(saveIndexedImage(wholeFrame(test::everyByteScreen()), path("shot.bmp"), nullptr));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path("shot.bmp")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(QImage(path("shot.bmp")).format(), QImage::Format_Indexed8);
}

TEST_F(IndexedTest, TheCommandSavesTheServedIndicesAndPalette)
{
    test::TargetProcess target;
    ASSERT_TRUE(target.ready());
    const test::RunResult r =
        test::run(TAVRIN_CAPTURE_PATH, {"--port", target.port, "--indexed", "--output", path("screen.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const TargetScreen served = makeTestScreen();
    const QImage back(path("screen.png"));
    ASSERT_EQ(back.format(), QImage::Format_Indexed8);
    EXPECT_EQ(back.colorTable(), tableOf(served.palette));
    for (int y = 0; y < 480; y += 7)
        EXPECT_EQ(std::memcmp(back.constScanLine(y), served.screen.data() + std::size_t(y) * 640, 640), 0) << y;
}

}  // namespace
}  // namespace tavrin
