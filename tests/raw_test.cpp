// Keeping the bytes as they arrived: capture files written and read, served
// again by the simulated target and turned into pictures, byte for byte;
// and the picture of a capture that broke off.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "capture/frame_decoder.h"
#include "capture/partial_frame.h"
#include "export/known_picture.h"
#include "export/raw_file.h"
#include "support/frames.h"
#include "support/processes.h"
#include "support/temp_folder.h"

namespace tavrin {
namespace {

using test::run;
using test::RunResult;
using test::TargetProcess;
using Bytes = std::vector<std::uint8_t>;

// A folder of its own for each test, removed with everything in it.
using test::TempFolder;

// A file that cannot be opened gives no bytes, the same as an empty one, so two missing files
// compare equal. A test that compares two files has to establish first that they were written, as
// the round trip below does with the exit codes.
Bytes fileBytes(const std::string& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// An existing file is replaced, not added to.
bool writeFile(const std::string& p, const Bytes& bytes)
{
    std::ofstream f(p, std::ios::binary);
    // The flush comes before the stream is tested, so an error that shows only when the buffer is
    // emptied also counts as a failed write.
    return bool(f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())).flush());
}

// A picture file as a frame; a null frame when it cannot be read.
Frame pictureIn(const std::string& p)
{
    return readKnownPicture(fileBytes(p), nullptr).value_or(Frame());
}

// Builds a capture that broke off after the given counts. std::copy does not grow its target, so
// this relies on a new RawFrame already having room in both buffers, and neither count may exceed
// the size of its buffer. The two counts are what tells arrived bytes from the untouched rest.
RawFrame frameOf(const TargetScreen& t, std::size_t screenArrived, std::size_t paletteArrived)
{
    RawFrame f;
    std::copy(t.screen.begin(), t.screen.begin() + std::ptrdiff_t(screenArrived), f.screen.begin());
    std::copy(t.palette.begin(), t.palette.begin() + std::ptrdiff_t(paletteArrived), f.palette.begin());
    f.screenArrived = screenArrived;
    f.paletteArrived = paletteArrived;
    return f;
}

// The first n bytes of v; n must not be more than v holds.
Bytes bytesOf(const std::vector<std::uint8_t>& v, std::size_t n)
{
    return Bytes(v.begin(), v.begin() + std::ptrdiff_t(n));
}

// Takes the left side by value and appends to that copy, so the operands of the caller stay as
// they were. Bytes is only an alias of a std::vector, so the operator is found because the tests
// stand in the same namespace, not through the type.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// GoogleTest makes a new fixture object for each test, so names such as f.raw can be used again
// without one test seeing the files of another.
class RawFileTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir.filePath(name); }
    // For the programs' command lines.
    QString arg(const std::string& name) const { return QString::fromStdString(path(name)); }
    TempFolder dir;
    // What the file tests save and compare against. The tests that run the programs compare with
    // makeTestScreen() instead, as that is what the target serves when no file is given.
    const TargetScreen served = test::everyByteScreen();
};

// A whole capture is the screen then the palette; a broken one is what
// arrived, in the same order, never padded.
TEST_F(RawFileTest, KeepsExactlyTheBytesThatArrivedInWireOrder)
{
    const struct {
        const char* name;
        std::size_t screen, palette;
        Bytes file;
    } cases[] = {
        {"whole", kScreenBytes, kPaletteBytes,
         bytesOf(served.screen, kScreenBytes) + bytesOf(served.palette, kPaletteBytes)},
        {"screen broke mid-row", 100000, 0, bytesOf(served.screen, 100000)},
        {"palette broke", kScreenBytes, 600, bytesOf(served.screen, kScreenBytes) + bytesOf(served.palette, 600)},
        {"no palette asked", kScreenBytes, 0, bytesOf(served.screen, kScreenBytes)},
    };
    for (const auto& c : cases) {
        std::string error;
        // Each case writes over the same file. The second is shorter than the first (100,000 bytes
        // after 308,224), so it also fails if an old tail is left behind.
        ASSERT_TRUE(saveRawFrame(frameOf(served, c.screen, c.palette), path("f.raw"), &error)) << c.name << error;
        EXPECT_EQ(fileBytes(path("f.raw")), c.file) << c.name;
    }
}

TEST_F(RawFileTest, AWholeFileReadsBackAsTheFrame)
{
    ASSERT_TRUE(saveRawFrame(frameOf(served, kScreenBytes, kPaletteBytes), path("f.raw"), nullptr));
    std::string error;
    const auto frame = loadRawFrame(path("f.raw"), vgaTarget(), &error);
    ASSERT_TRUE(frame) << error;
    // The file is bare bytes with no counts stored beside them, so a loaded frame has to get its
    // arrived counts from the loader.
    EXPECT_TRUE(frame->complete());
    EXPECT_EQ(frame->screen, served.screen);
    EXPECT_EQ(frame->palette, served.palette);
}

TEST_F(RawFileTest, NothingArrivedWritesNothing)
{
    std::string error;
    EXPECT_FALSE(saveRawFrame(RawFrame(), path("none.raw"), &error));
    EXPECT_EQ(error, "No byte arrived, so " + path("none.raw") + " was not written.");
    EXPECT_FALSE(std::filesystem::exists(path("none.raw")));
}

TEST_F(RawFileTest, OnlyAWholeCaptureFileIsRead)
{
    ASSERT_TRUE(writeFile(path("short.raw"), Bytes(100000, 'x')));
    // One byte too many, 308,225, is the closest a file can come to the right size from above.
    ASSERT_TRUE(writeFile(path("long.raw"), Bytes(rawFileBytes(vgaTarget()) + 1, 'x')));
    ASSERT_TRUE(writeFile(path("empty.raw"), {}));
    // No process writes to this FIFO, so a plain blocking open for reading would wait for ever:
    // the test would hang instead of failing.
    ASSERT_EQ(::mkfifo(path("pipe.raw").c_str(), 0600), 0);
    // The text is looked for anywhere in the message, so most rows give only the part that sets
    // the case apart. The name "." stands for the test's own folder.
    const struct {
        const char* name;
        const char* says;
    } cases[] = {
        {"short.raw", "short.raw holds 100,000 bytes, not a capture file: one holds exactly 308,224 (the 307,200 "
                      "screen bytes, then the 1,024 palette bytes, by the profile vga)."},
        {"long.raw", "holds more than 308,224 bytes"},
        {"empty.raw", "holds 0 bytes"},
        {"pipe.raw", "it is a named pipe (FIFO), not a regular file"},  // must not block
        {"missing.raw", "Cannot read"},
        {".", "a folder"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(loadRawFrame(path(c.name), vgaTarget(), &error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
}

TEST(PartialFrame, ShowsWhatArrivedAndStripesTheRest)
{
    const TargetScreen t = test::everyByteScreen();
    // Without the palette: the index as a grey.
    const std::size_t stop = 100000;  // row 156, column 160
    const Frame grey = decodePartialFrame(frameOf(t, stop, 0));
    ASSERT_EQ(grey.width, 640);
    ASSERT_EQ(grey.height, 480);
    struct Point {
        int x, y;
    };
    // The last point is the final pixel that arrived: 156 * 640 + 159 = 99,999, the last index
    // below the stop at 100,000.
    for (const Point p : {Point{0, 0}, Point{639, 155}, Point{159, 156}}) {
        const std::uint8_t index = t.screen[std::size_t(p.y) * 640 + std::size_t(p.x)];
        EXPECT_EQ(grey.pixel(p.x, p.y), (Rgb{index, index, index})) << p.x << "," << p.y;
    }
    // The first point is index 100,000, the first byte that did not arrive, so an error of one in
    // either direction fails here or in the loop above.
    for (const Point p : {Point{160, 156}, Point{161, 156}, Point{0, 157}, Point{639, 479}})
        EXPECT_EQ(grey.pixel(p.x, p.y), missingPixel(p.x, p.y)) << p.x << "," << p.y;
    // Both stripe colours show across a missing row.
    EXPECT_EQ(missingPixel(0, 0), kMissingStripe);
    // One stripe width along the row the colour has changed, so a missing row cannot pass for a
    // flat area of the picture.
    EXPECT_EQ(missingPixel(kMissingStripeWidth, 0), kMissingGround);

    // With the whole palette: the real colours, as a whole capture has them.
    const Frame coloured = decodePartialFrame(frameOf(t, stop, kPaletteBytes));
    const Frame whole = test::expectedImage(t);
    EXPECT_EQ(coloured.pixel(159, 156), whole.pixel(159, 156));
    // Having the palette changes nothing for a pixel whose index never arrived.
    EXPECT_EQ(coloured.pixel(160, 156), missingPixel(160, 156));
}

// The programs: what tavrin-capture keeps, tavrin-target serves again.
class RawToolsTest : public RawFileTest {};

TEST_F(RawToolsTest, CaptureReplayAndFromRawRoundTripsByteForByte)
{
    TargetProcess original;
    ASSERT_TRUE(original.ready());
    RunResult r = run(TAVRIN_CAPTURE_PATH, {"--port", original.port, "--output", arg("a.png"), "--raw", arg("a.raw")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Kept the 308,224 bytes as received in " + arg("a.raw"))) << r.err.toStdString();
    const Bytes kept = fileBytes(path("a.raw"));
    const TargetScreen screen = makeTestScreen();
    // Compares with the screen itself, not with another file, so the later comparisons with these
    // bytes rest on known content.
    EXPECT_EQ(kept, bytesOf(screen.screen, kScreenBytes) + bytesOf(screen.palette, kPaletteBytes));

    TargetProcess replay({"--replay", arg("a.raw")});
    ASSERT_TRUE(replay.ready());
    r = run(TAVRIN_CAPTURE_PATH, {"--port", replay.port, "--output", arg("b.png"), "--raw", arg("b.raw")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(fileBytes(path("b.raw")), kept);
    // Equal files, not just equal pixels: the PNG must depend on nothing but the capture, so a
    // time or a port number written into it would fail here.
    EXPECT_EQ(fileBytes(path("b.png")), fileBytes(path("a.png")));

    // No port is given: the picture is made from the kept file alone.
    r = run(TAVRIN_CAPTURE_PATH, {"--from-raw", arg("a.raw"), "--output", arg("c.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(fileBytes(path("c.png")), fileBytes(path("a.png")));
    // The comparisons above show only that the three pictures are alike; this one shows that they
    // are right.
    EXPECT_TRUE(samePixels(pictureIn(path("c.png")), test::expectedImage(screen)));
}

TEST_F(RawToolsTest, TheTargetRefusesAFileOfTheWrongSize)
{
    // 640 * 480 = 307,200 bytes is a whole screen without its palette. saveRawFrame writes such a
    // file when no palette arrived, yet it cannot be replayed.
    ASSERT_TRUE(writeFile(path("cut.raw"), Bytes(307200, 0)));
    const RunResult r = run(TAVRIN_TARGET_PATH, {"--replay", arg("cut.raw")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("holds 307,200 bytes, not a capture file")) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << "no port is offered";
}

TEST_F(RawToolsTest, ABrokenCaptureKeepsWhatArrivedAndItsPicture)
{
    TargetProcess target({"--stop-after", "100000"});
    ASSERT_TRUE(target.ready());
    const RunResult r = run(TAVRIN_CAPTURE_PATH, {"--port", target.port, "--output", arg("out.png"), "--partial",
                                                  arg("part.png"), "--raw", arg("part.raw")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(path("out.png")));
    EXPECT_TRUE(r.err.contains("the capture stopped at row 156, column 160 (100,000 of 307,200 screen bytes)"))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Kept the 100,000 bytes that arrived in " + arg("part.raw"))) << r.err.toStdString();
    EXPECT_EQ(fileBytes(path("part.raw")).size(), 100000u);

    const Frame part = pictureIn(path("part.png"));
    ASSERT_FALSE(part.isNull());
    const TargetScreen screen = makeTestScreen();
    // 156 * 640 + 159 = 99,999 is the last byte sent before the target stops. The palette comes
    // after the screen and so never arrived, which is why the pixel is expected as a grey.
    const std::uint8_t index = screen.screen[156 * 640 + 159];
    EXPECT_EQ(part.pixel(159, 156), (Rgb{index, index, index}));
    EXPECT_EQ(part.pixel(160, 156), missingPixel(160, 156));
    EXPECT_EQ(part.pixel(300, 400), missingPixel(300, 400));
}

TEST_F(RawToolsTest, AWholeCaptureWritesNoPartialPicture)
{
    // The target runs to the end here, so the partial picture is asked for but there is nothing
    // for it to show.
    TargetProcess target;
    ASSERT_TRUE(target.ready());
    const RunResult r =
        run(TAVRIN_CAPTURE_PATH, {"--port", target.port, "--output", arg("out.png"), "--partial", arg("part.png")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(std::filesystem::exists(path("out.png")));
    EXPECT_FALSE(std::filesystem::exists(path("part.png")));
}

}  // namespace
}  // namespace tavrin
