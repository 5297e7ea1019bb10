// Keeping the bytes as they arrived: capture files written and read, served
// again by the simulated target and turned into pictures, byte for byte;
// and the picture of a capture that broke off.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "capture/frame_decoder.h"
#include "capture/partial_frame.h"
#include "export/raw_file.h"
#include "support/frames.h"
#include "support/processes.h"

namespace tavrin {
namespace {

using test::fileBytes;
using test::run;
using test::RunResult;
using test::TargetProcess;

RawFrame frameOf(const TargetScreen& t, std::size_t screenArrived, std::size_t paletteArrived)
{
    RawFrame f;
    std::copy(t.screen.begin(), t.screen.begin() + std::ptrdiff_t(screenArrived), f.screen.begin());
    std::copy(t.palette.begin(), t.palette.begin() + std::ptrdiff_t(paletteArrived), f.palette.begin());
    f.screenArrived = screenArrived;
    f.paletteArrived = paletteArrived;
    return f;
}

QByteArray bytesOf(const std::vector<std::uint8_t>& v, std::size_t n)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(n));
}

class RawFileTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    const TargetScreen served = test::everyByteScreen();
};

// A whole capture is the screen then the palette; a broken one is what
// arrived, in the same order, never padded.
TEST_F(RawFileTest, KeepsExactlyTheBytesThatArrivedInWireOrder)
{
    const struct {
        const char* name;
        std::size_t screen, palette;
        QByteArray file;
    } cases[] = {
        {"whole", kScreenBytes, kPaletteBytes,
         bytesOf(served.screen, kScreenBytes) + bytesOf(served.palette, kPaletteBytes)},
        {"screen broke mid-row", 100000, 0, bytesOf(served.screen, 100000)},
        {"palette broke", kScreenBytes, 600, bytesOf(served.screen, kScreenBytes) + bytesOf(served.palette, 600)},
        {"no palette asked", kScreenBytes, 0, bytesOf(served.screen, kScreenBytes)},
    };
    for (const auto& c : cases) {
        QString error;
        ASSERT_TRUE(saveRawFrame(frameOf(served, c.screen, c.palette), path("f.raw"), &error))
            << c.name << error.toStdString();
        EXPECT_EQ(fileBytes(path("f.raw")), c.file) << c.name;
    }
}

TEST_F(RawFileTest, AWholeFileReadsBackAsTheFrame)
{
    ASSERT_TRUE(saveRawFrame(frameOf(served, kScreenBytes, kPaletteBytes), path("f.raw"), nullptr));
    QString error;
    const auto frame = loadRawFrame(path("f.raw"), vgaTarget(), &error);
    ASSERT_TRUE(frame) << error.toStdString();
    EXPECT_TRUE(frame->complete());
    EXPECT_EQ(frame->screen, served.screen);
    EXPECT_EQ(frame->palette, served.palette);
}

TEST_F(RawFileTest, NothingArrivedWritesNothing)
{
    QString error;
    EXPECT_FALSE(saveRawFrame(RawFrame(), path("none.raw"), &error));
    EXPECT_TRUE(error.contains("No byte arrived")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path("none.raw")));
}

TEST_F(RawFileTest, OnlyAWholeCaptureFileIsRead)
{
    ASSERT_TRUE(test::writeFile(path("short.raw"), QByteArray(100000, 'x')));
    ASSERT_TRUE(test::writeFile(path("long.raw"), QByteArray(qsizetype(rawFileBytes(vgaTarget())) + 1, 'x')));
    ASSERT_TRUE(test::writeFile(path("empty.raw"), {}));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.raw")).constData(), 0600), 0);
    const struct {
        const char* name;
        const char* says;
    } cases[] = {
        {"short.raw", "holds 100,000 bytes, not a capture file: one holds exactly 308,224"},
        {"long.raw", "holds more than 308,224 bytes"},
        {"empty.raw", "holds 0 bytes"},
        {"pipe.raw", "it is a named pipe (FIFO), not a regular file"},  // must not block
        {"missing.raw", "Cannot read"},
        {".", "a folder"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(loadRawFrame(path(c.name), vgaTarget(), &error)) << c.name;
        EXPECT_TRUE(error.contains(c.says)) << c.name << ": " << error.toStdString();
    }
}

TEST(PartialFrame, ShowsWhatArrivedAndStripesTheRest)
{
    const TargetScreen t = test::everyByteScreen();
    // Without the palette: the index as a grey.
    const std::size_t stop = 100000;  // row 156, column 160
    const QImage grey = decodePartialFrame(frameOf(t, stop, 0));
    ASSERT_EQ(grey.size(), QSize(640, 480));
    for (const QPoint p : {QPoint(0, 0), QPoint(639, 155), QPoint(159, 156)}) {
        const int index = t.screen[std::size_t(p.y()) * 640 + std::size_t(p.x())];
        EXPECT_EQ(grey.pixel(p), qRgb(index, index, index)) << p.x() << "," << p.y();
    }
    for (const QPoint p : {QPoint(160, 156), QPoint(161, 156), QPoint(0, 157), QPoint(639, 479)})
        EXPECT_EQ(grey.pixel(p), missingPixel(p.x(), p.y())) << p.x() << "," << p.y();
    // Both stripe colours show across a missing row.
    EXPECT_EQ(missingPixel(0, 0), kMissingStripe);
    EXPECT_EQ(missingPixel(kMissingStripeWidth, 0), kMissingGround);

    // With the whole palette: the real colours, as a whole capture has them.
    const QImage coloured = decodePartialFrame(frameOf(t, stop, kPaletteBytes));
    const QImage whole = test::expectedImage(t);
    EXPECT_EQ(coloured.pixel(159, 156), whole.pixel(159, 156));
    EXPECT_EQ(coloured.pixel(160, 156), missingPixel(160, 156));
}

// The programs: what tavrin-capture keeps, tavrin-target serves again.
class RawToolsTest : public RawFileTest {};

TEST_F(RawToolsTest, CaptureReplayAndFromRawRoundTripsByteForByte)
{
    TargetProcess original;
    ASSERT_TRUE(original.ready());
    RunResult r =
        run(TAVRIN_CAPTURE_PATH, {"--port", original.port, "--output", path("a.png"), "--raw", path("a.raw")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Kept the 308,224 bytes as received in " + path("a.raw"))) << r.err.toStdString();
    const QByteArray kept = fileBytes(path("a.raw"));
    const TargetScreen screen = makeTestScreen();
    EXPECT_EQ(kept, bytesOf(screen.screen, kScreenBytes) + bytesOf(screen.palette, kPaletteBytes));

    TargetProcess replay({"--replay", path("a.raw")});
    ASSERT_TRUE(replay.ready());
    r = run(TAVRIN_CAPTURE_PATH, {"--port", replay.port, "--output", path("b.png"), "--raw", path("b.raw")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(fileBytes(path("b.raw")), kept);
    EXPECT_EQ(fileBytes(path("b.png")), fileBytes(path("a.png")));

    r = run(TAVRIN_CAPTURE_PATH, {"--from-raw", path("a.raw"), "--output", path("c.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(fileBytes(path("c.png")), fileBytes(path("a.png")));
    EXPECT_EQ(QImage(path("c.png")).convertToFormat(QImage::Format_RGB888), test::expectedImage(screen));
}

TEST_F(RawToolsTest, TheTargetRefusesAFileOfTheWrongSize)
{
    ASSERT_TRUE(test::writeFile(path("cut.raw"), QByteArray(307200, '\0')));
    const RunResult r = run(TAVRIN_TARGET_PATH, {"--replay", path("cut.raw")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("holds 307,200 bytes, not a capture file")) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << "no port is offered";
}

TEST_F(RawToolsTest, ABrokenCaptureKeepsWhatArrivedAndItsPicture)
{
    TargetProcess target({"--stop-after", "100000"});
    ASSERT_TRUE(target.ready());
    const RunResult r = run(TAVRIN_CAPTURE_PATH, {"--port", target.port, "--output", path("out.png"), "--partial",
                                                  path("part.png"), "--raw", path("part.raw")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(QFile::exists(path("out.png")));
    EXPECT_TRUE(r.err.contains("the capture stopped at row 156, column 160 (100,000 of 307,200 screen bytes)"))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Kept the 100,000 bytes that arrived in " + path("part.raw"))) << r.err.toStdString();
    EXPECT_EQ(fileBytes(path("part.raw")).size(), 100000);

    const QImage part(path("part.png"));
    const TargetScreen screen = makeTestScreen();
    const int index = screen.screen[156 * 640 + 159];
    EXPECT_EQ(part.pixel(159, 156), qRgb(index, index, index));
    EXPECT_EQ(part.pixel(160, 156), missingPixel(160, 156));
    EXPECT_EQ(part.pixel(300, 400), missingPixel(300, 400));
}

TEST_F(RawToolsTest, AWholeCaptureWritesNoPartialPicture)
{
    TargetProcess target;
    ASSERT_TRUE(target.ready());
    const RunResult r =
        run(TAVRIN_CAPTURE_PATH, {"--port", target.port, "--output", path("out.png"), "--partial", path("part.png")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(path("out.png")));
    EXPECT_FALSE(QFile::exists(path("part.png")));
}

}  // namespace
}  // namespace tavrin
