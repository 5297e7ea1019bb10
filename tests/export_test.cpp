// Saving the screen image: formats, and never harming an existing file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include "export/compare_refusals.h"
#include "export/image_export.h"
#include "export/image_formats.h"
#include "support/frames.h"

namespace tavrin {
namespace {

class ExportTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    static QByteArray readAll(const QString& p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeFile(const QString& p, const QByteArray& bytes)
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QStringList filesInDir() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir dir;
    const QImage screen = test::expectedImage(test::everyByteScreen());
};

TEST_F(ExportTest, BmpIsA24Bit640By480Bitmap)
{
    QString error;
    ASSERT_TRUE(saveScreenImage(screen, path("shot.bmp"), &error)) << error.toStdString();
    const QByteArray bytes = readAll(path("shot.bmp"));
    ASSERT_GE(bytes.size(), 54);
    EXPECT_EQ(bytes.left(2), "BM");
    auto le32 = [&](int at) { return qFromLittleEndian<qint32>(bytes.constData() + at); };
    auto le16 = [&](int at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    EXPECT_EQ(le32(18), 640);
    EXPECT_EQ(std::abs(le32(22)), 480);
    EXPECT_EQ(le16(28), 24) << "bits per pixel";
    EXPECT_EQ(QImage(path("shot.bmp")).convertToFormat(QImage::Format_RGB888), screen);
}

TEST_F(ExportTest, TheExtensionAloneChoosesTheFormat)
{
    const struct {
        const char* name;
        QByteArray format;
    } cases[] = {{"a.png", "png"}, {"b.PNG", "png"}, {"c.bmp", "bmp"}, {"d.ppm", "ppm"}};
    for (const auto& c : cases) {
        QString error;
        ASSERT_TRUE(saveScreenImage(screen, path(c.name), &error)) << c.name << error.toStdString();
        QImageReader reader(path(c.name));
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), c.format) << c.name;
        EXPECT_EQ(reader.read().convertToFormat(QImage::Format_RGB888), screen) << c.name;
    }
}

TEST_F(ExportTest, ReplacesAnExistingFileWithoutAsking)
{
    writeFile(path("old.bmp"), "old contents");
    ASSERT_TRUE(saveScreenImage(screen, path("old.bmp"), nullptr));
    EXPECT_EQ(QImage(path("old.bmp")).size(), QSize(640, 480));
}

// Every format Tavrin saves in keeps every pixel, JPEG aside, which keeps
// at least the size.
TEST_F(ExportTest, TheExactFormatsKeepEveryPixel)
{
    // Besides the screen, a picture whose rows need padding in a BMP and
    // whose neighbours differ every way a PNG filter predicts.
    QImage odd(5, 3, QImage::Format_RGB888);
    for (int y = 0; y < odd.height(); ++y)
        for (int x = 0; x < odd.width(); ++x)
            odd.setPixel(x, y, qRgb((x * 97 + y * 31) & 0xFF, (255 - x * 60) & 0xFF, (y * 120 + x * 7) & 0xFF));
    for (const QImage& picture : {screen, odd}) {
        for (const char* name : {"a.png", "a.bmp", "a.ppm", "a.tif", "a.TIFF", "a.jpg", "a.jpeg"}) {
            SCOPED_TRACE(std::string(name) + " of " + std::to_string(picture.width()));
            const PictureFormat* format = pictureFormatFor(name);
            if (!format) {
                EXPECT_FALSE(QByteArray(name).toLower().contains(".p")) << "a built-in format is always there";
                continue;  // TIFF without its plug-in
            }
            QString error;
            ASSERT_TRUE(saveScreenImage(picture, path(name), &error)) << error.toStdString();
            const QImage back = QImage(path(name)).convertToFormat(QImage::Format_RGB888);
            EXPECT_EQ(back.size(), picture.size());
            if (format->exact) {
                EXPECT_EQ(back, picture.convertToFormat(QImage::Format_RGB888));
            }
        }
    }
}

// Savers racing for the free names of one folder: each takes a name of its
// own, and each file holds the bytes of the saver that took it.
TEST_F(ExportTest, NewNamesAreClaimedOnceEvenWhenSavesRace)
{
    constexpr int kSavers = 4, kEach = 10;
    for (int round = 0; round < 10; ++round) {
        QDir(path("race")).removeRecursively();
        ASSERT_TRUE(QDir(dir.path()).mkdir("race"));
        std::vector<std::thread> savers;
        std::atomic<int> failures{0};
        for (int s = 0; s < kSavers; ++s)
            savers.emplace_back([&, s] {
                for (int i = 0; i < kEach; ++i) {
                    const QByteArray bytes = QByteArray::number(s * 1000 + i);
                    const auto name = saveNewFileBytes(
                        bytes, [&](int attempt) { return path(QStringLiteral("race/shot-%1.png").arg(attempt)); },
                        nullptr);
                    if (!name || readAll(*name) != bytes)
                        ++failures;
                }
            });
        for (std::thread& t : savers)
            t.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(QDir(path("race")).entryList(QDir::Files | QDir::Hidden).size(), kSavers * kEach)
            << "every save its own file, no temporary file left";
    }
}

// A replaced file stays the file it was: its other hard links see the new
// bytes, and another user's file keeps its owner and group (as root; no one
// else may give a file away).
TEST_F(ExportTest, AReplacedFileKeepsItsLinksAndItsOwner)
{
    writeFile(path("shot.bmp"), "old contents");
    ASSERT_EQ(::link(QFile::encodeName(path("shot.bmp")).constData(), QFile::encodeName(path("again.bmp")).constData()),
              0);
    QString error;
    ASSERT_TRUE(saveFileBytes("new contents", path("shot.bmp"), &error)) << error.toStdString();
    EXPECT_EQ(readAll(path("again.bmp")), "new contents") << "the hard link still shares the file";

    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    struct stat st {};
    const uid_t nobody = 65534;
    writeFile(path("theirs.bmp"), "theirs");
    ASSERT_EQ(::chown(QFile::encodeName(path("theirs.bmp")).constData(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path("theirs.bmp")).constData(), 0640), 0);
    ASSERT_TRUE(saveFileBytes("ours now", path("theirs.bmp"), &error)) << error.toStdString();
    ASSERT_EQ(::stat(QFile::encodeName(path("theirs.bmp")).constData(), &st), 0);
    EXPECT_EQ(readAll(path("theirs.bmp")), "ours now");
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
        {"unknown.xyz", false, "Tavrin does not save pictures as \".xyz\""},
        {"shrunk.ico", false, "Tavrin does not save pictures as \".ico\""},
        {"black-and-white.pbm", false, "Tavrin does not save pictures as \".pbm\""},
        {"no-extension", false, "has no extension"},
    };
    for (const auto& c : cases) {
        writeFile(path(c.name), "precious");
        QString error;
        EXPECT_FALSE(saveScreenImage(c.nullImage ? QImage() : screen, path(c.name), &error)) << c.name;
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        EXPECT_EQ(readAll(path(c.name)), "precious") << c.name;
    }
}

TEST_F(ExportTest, AFolderThatDoesNotExistIsAFailure)
{
    QString error;
    EXPECT_FALSE(saveScreenImage(screen, path("missing/shot.bmp"), &error));
    EXPECT_TRUE(error.startsWith("Could not save")) << error.toStdString();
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
    QString error;
    const bool saved = saveScreenImage(screen, path("keep.bmp"), &error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(path("keep.bmp")), "precious");
    EXPECT_EQ(filesInDir(), QStringList{"keep.bmp"});
}

// What a comparison refuses, in tavrin-capture --expect and in the Python
// module alike: writing over the known-good picture or the mask by any of
// its names, and a mask that leaves every pixel out.
TEST_F(ExportTest, KeptFilesAreKnownByEveryNameAndAMaskMustLeaveAPixel)
{
    writeFile(path("golden.png"), "golden");
    writeFile(path("mask.png"), "mask");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    ASSERT_EQ(::symlink("golden.png", QFile::encodeName(path("soft-link.png")).constData()), 0);
    ASSERT_EQ(
        ::link(QFile::encodeName(path("mask.png")).constData(), QFile::encodeName(path("hard-link.png")).constData()),
        0);
    const KeptFiles kept{path("golden.png"), path("mask.png")};
    const struct {
        QString name;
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
        EXPECT_EQ(c.kept.replacedBy(c.name), c.replaced) << c.name.toStdString();

    QImage mask(16, 8, QImage::Format_RGB888);
    mask.fill(QColor(127, 127, 127));  // darker than mid-grey: left out
    EXPECT_FALSE(maskComparesAny(mask));
    mask.setPixelColor(15, 7, QColor(128, 128, 128));
    EXPECT_TRUE(maskComparesAny(mask));
}

}  // namespace
}  // namespace tavrin
