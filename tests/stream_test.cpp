// Frame streams read back by the tools people use: ffmpeg and ffprobe (and
// GStreamer) from a pipe, told nothing of the stream's size. Every pixel
// comes back, a JPEG byte for byte, a stream cut anywhere up to its last
// whole frame; refusals are said in words, and a reader that is slow or
// gone fails the stream in words, never with a SIGPIPE or a frame dropped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "stream/frame_stream.h"
#include "support/temp_folder.h"
#include "support/video_tools.h"

namespace tavrin {

// For the failures' words.
void PrintTo(LeftBehind left, std::ostream* os)
{
    const char* names[] = {"Stream", "FileAsItWas", "NoFile", "EmptyFile"};
    *os << (std::size_t(left) < std::size(names) ? names[std::size_t(left)] : "?");
}

namespace {

using namespace std::chrono_literals;
using test::kFfmpeg;
using test::kFfprobe;
using test::kGstLaunch;

// Frame `i` of a series: every pixel differs from its neighbours and from
// the same pixel of the other frames.
Frame patterned(int width, int height, int i)
{
    Frame f(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f.setPixel(
                x, y,
                {std::uint8_t(x * 7 + i * 13), std::uint8_t(y * 11 + i * 5 + x), std::uint8_t(x * y + 3 * i + 1)});
    return f;
}

QByteArray rgbOf(const std::vector<Frame>& frames, std::size_t count)
{
    QByteArray all;
    for (std::size_t i = 0; i < count; ++i)
        all.append(reinterpret_cast<const char*>(frames[i].rgb.data()), qsizetype(frames[i].rgb.size()));
    return all;
}

QByteArray fileBytes(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const std::string& path, const QByteArray& bytes)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Where the frames sit in a stream: the ends of its top-level elements
// after the Segment's start, read the way any EBML reader reads them. The
// Segment must have the unknown size, each Cluster its own.
struct Layout {
    std::vector<qsizetype> clusterEnds;
    std::string problem;
};

Layout layoutOf(const QByteArray& s)
{
    Layout out;
    qsizetype at = 0;
    auto byte = [&](qsizetype i) { return std::uint8_t(s[i]); };
    auto readId = [&] {
        int length = 1;
        while (length <= 4 && !(byte(at) & (0x80 >> (length - 1))))
            ++length;
        std::uint32_t id = 0;
        for (int i = 0; i < length; ++i)
            id = (id << 8) | byte(at++);
        return id;
    };
    auto readSize = [&](bool* unknown) {
        int length = 1;
        while (length <= 8 && !(byte(at) & (0x80 >> (length - 1))))
            ++length;
        std::uint64_t v = byte(at++) & (0xFF >> length);
        bool allOnes = v == (0xFFu >> length);
        for (int i = 1; i < length; ++i) {
            allOnes = allOnes && byte(at) == 0xFF;
            v = (v << 8) | byte(at++);
        }
        *unknown = allOnes;
        return v;
    };
    bool unknown = false;
    if (readId() != 0x1A45DFA3)
        return {{}, "no EBML header"};
    at += qsizetype(readSize(&unknown));
    if (readId() != 0x18538067)
        return {{}, "no Segment after the EBML header"};
    readSize(&unknown);
    if (!unknown)
        return {{}, "the Segment has a size: a stream cut short would contradict it"};
    while (at < s.size()) {
        const std::uint32_t id = readId();
        const std::uint64_t size = readSize(&unknown);
        if (unknown)
            return {{}, "an element of unknown size inside the Segment"};
        at += qsizetype(size);
        if (id == 0x1F43B675)
            out.clusterEnds.push_back(at);
    }
    if (at != s.size())
        out.problem = "the last element runs past the stream's end";
    return out;
}

class FrameStreamTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()) << folder.error(); }

    // `frames` streamed into a file, `interval` apart; the file's bytes.
    QByteArray streamed(const std::vector<Frame>& frames, std::chrono::nanoseconds interval = 40ms)
    {
        const std::string path = folder.filePath("s.mkv");
        std::string why;
        auto stream = FrameStream::open(path, FrameStream::Kind::Pixels, &why);
        EXPECT_TRUE(stream) << why;
        if (!stream)
            return {};
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_TRUE(stream->writePicture(frames[i], interval * std::int64_t(i), &why)) << i << ": " << why;
        EXPECT_TRUE(stream->finish(&why)) << why;
        EXPECT_EQ(stream->framesWritten(), frames.size());
        return fileBytes(path);
    }

    test::TempFolder folder{"tavrin-stream"};
};

TEST_F(FrameStreamTest, FfmpegReadsEveryPixelOfEverySizeFromAPipe)
{
    TAVRIN_NEED_TOOL(kFfmpeg);
    TAVRIN_NEED_TOOL(kFfprobe);
    // Rows of 3, 6 and 9 bytes are padded in the stream; 64 and 640 are not.
    const struct {
        int width, height, frames;
    } sizes[] = {{1, 1, 2}, {2, 3, 3}, {3, 2, 3}, {61, 47, 5}, {64, 48, 4}, {640, 480, 3}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        std::vector<Frame> frames;
        for (int i = 0; i < size.frames; ++i)
            frames.push_back(patterned(size.width, size.height, i));
        const QByteArray stream = streamed(frames);
        const Layout layout = layoutOf(stream);
        EXPECT_EQ(layout.problem, "");
        EXPECT_EQ(layout.clusterEnds.size(), frames.size());

        auto probed = test::probeStream(stream);
        EXPECT_EQ(probed["error"], "");
        EXPECT_EQ(probed["codec_name"], "rawvideo");
        EXPECT_EQ(probed["pix_fmt"], "rgb24");
        EXPECT_EQ(probed["width"], std::to_string(size.width));
        EXPECT_EQ(probed["height"], std::to_string(size.height));
        EXPECT_EQ(probed["nb_read_frames"], std::to_string(size.frames));

        const test::ToolRun decoded = test::decodeRgb(stream);
        ASSERT_EQ(decoded.exitCode, 0) << decoded.err.toStdString();
        EXPECT_EQ(decoded.err, "");
        // Every frame, the first and the last among them, pixel for pixel.
        EXPECT_TRUE(decoded.out == rgbOf(frames, frames.size()))
            << decoded.out.size() << " bytes decoded, " << rgbOf(frames, frames.size()).size() << " streamed";
    }
}

TEST_F(FrameStreamTest, GstreamerReadsEveryPixelFromAPipe)
{
    TAVRIN_NEED_TOOL(kGstLaunch);
    // 61 pixels a row: GStreamer's rows of RGB are padded to 4 bytes, and
    // the stream's are too.
    for (const int width : {61, 64}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        std::vector<Frame> frames{patterned(width, 47, 0), patterned(width, 47, 1), patterned(width, 47, 2)};
        const QByteArray stream = streamed(frames);
        const std::string out = folder.filePath("gst.raw");
        // BGRx: four bytes a pixel, rows without padding, whatever the width.
        const test::ToolRun r =
            test::runTool(kGstLaunch,
                          {"-q", "fdsrc", "fd=0", "!", "matroskademux", "!", "videoconvert", "!",
                           "video/x-raw,format=BGRx", "!", "filesink", QStringLiteral("location=%1").arg(out.c_str())},
                          stream);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
        QByteArray expected;
        for (const Frame& f : frames)
            for (std::size_t p = 0; p < f.pixelCount(); ++p)
                expected.append(char(f.rgb[3 * p + 2]))
                    .append(char(f.rgb[3 * p + 1]))
                    .append(char(f.rgb[3 * p]))
                    .append('\0');
        QByteArray got = fileBytes(out);
        for (qsizetype i = 3; i < got.size(); i += 4)
            got[i] = 0;  // the x byte is GStreamer's to fill
        EXPECT_TRUE(got == expected) << got.size() << " bytes read, " << expected.size() << " streamed";
    }
}

TEST_F(FrameStreamTest, TimestampsAreTheFramesTimesOfArrivalEachLaterThanTheLast)
{
    TAVRIN_NEED_TOOL(kFfprobe);
    const std::string path = folder.filePath("t.mkv");
    std::string why;
    auto stream = FrameStream::open(path, FrameStream::Kind::Pixels, &why);
    ASSERT_TRUE(stream) << why;
    // As they came: the second 40.5 ms after the first; the fourth at the
    // third's time and the fifth before it (a clock's step): each is made a
    // microsecond later than the one before.
    const std::chrono::nanoseconds at[] = {0ns, 40'500'123ns, 2'000'000'000ns, 2'000'000'000ns, 1'000'000ns};
    for (const auto t : at)
        ASSERT_TRUE(stream->writePicture(patterned(8, 8, 0), t, &why)) << why;
    ASSERT_TRUE(stream->finish(&why)) << why;
    const test::ToolRun r = test::runTool(
        kFfprobe, {"-v", "error", "-show_entries", "stream=time_base:packet=pts", "-of", "csv=p=0", "-i", "-"},
        fileBytes(path));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed().split('\n'),
              QByteArrayList({"0", "40500", "2000000", "2000001", "2000002", "1/1000000"}));
}

TEST_F(FrameStreamTest, AStreamCutOffAnywhereIsReadUpToItsLastWholeFrame)
{
    TAVRIN_NEED_TOOL(kFfmpeg);
    std::vector<Frame> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back(patterned(61, 47, i));
    const QByteArray whole = streamed(frames);
    const Layout layout = layoutOf(whole);
    ASSERT_EQ(layout.problem, "");
    ASSERT_EQ(layout.clusterEnds.size(), frames.size());
    // In the head; at each cluster's end and just either side of it; in a
    // cluster's own head; in the middle of a frame's rows and one byte short
    // of their end.
    std::vector<qsizetype> cuts{1, 20, 60};
    qsizetype start = 0;
    for (const qsizetype end : layout.clusterEnds) {
        if (start)
            cuts.insert(cuts.end(), {start - 1, start, start + 1, start + 6});
        start = end;
        cuts.insert(cuts.end(), {end - 4000, end - 1});
    }
    cuts.push_back(whole.size());
    for (const qsizetype cut : cuts) {
        std::size_t wholeFrames = 0;
        while (wholeFrames < layout.clusterEnds.size() && layout.clusterEnds[wholeFrames] <= cut)
            ++wholeFrames;
        SCOPED_TRACE(testing::Message() << "cut after " << cut << " of " << whole.size() << " bytes, " << wholeFrames
                                        << " whole frames");
        const test::ToolRun decoded = test::decodeRgb(whole.left(cut));
        EXPECT_TRUE(decoded.out == rgbOf(frames, wholeFrames))
            << decoded.out.size() << " bytes decoded: " << decoded.err.toStdString();
        if (wholeFrames > 0) {
            EXPECT_EQ(decoded.exitCode, 0) << decoded.err.toStdString();
        }
    }
}

// JPEGs as a target sends them, made by ffmpeg from its test picture.
std::vector<QByteArray> someJpegs(const test::TempFolder& folder, int count)
{
    const test::ToolRun made = test::runTool(kFfmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10",
                                                       "-frames:v", QString::number(count), "-q:v", "4",
                                                       QString::fromStdString(folder.filePath("in-%d.jpg"))});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    std::vector<QByteArray> jpegs;
    for (int i = 1; i <= count; ++i)
        jpegs.push_back(fileBytes(folder.filePath("in-" + std::to_string(i) + ".jpg")));
    return jpegs;
}

TEST_F(FrameStreamTest, JpegsPassThroughByteForByte)
{
    TAVRIN_NEED_TOOL(kFfmpeg);
    TAVRIN_NEED_TOOL(kFfprobe);
    const std::vector<QByteArray> jpegs = someJpegs(folder, 4);
    ASSERT_FALSE(jpegs.back().isEmpty());
    const std::string path = folder.filePath("j.mkv");
    std::string why;
    auto stream = FrameStream::open(path, FrameStream::Kind::Jpeg, &why);
    ASSERT_TRUE(stream) << why;
    QByteArray all;
    for (std::size_t i = 0; i < jpegs.size(); ++i) {
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(jpegs[i].data()), jpegs[i].size());
        ASSERT_TRUE(stream->writeJpeg(bytes, 64, 48, 100ms * std::int64_t(i), &why)) << why;
        all += jpegs[i];
    }
    ASSERT_TRUE(stream->finish(&why)) << why;
    const QByteArray mkv = fileBytes(path);

    auto probed = test::probeStream(mkv);
    EXPECT_EQ(probed["error"], "");
    EXPECT_EQ(probed["codec_name"], "mjpeg");
    EXPECT_EQ(probed["width"], "64");
    EXPECT_EQ(probed["height"], "48");
    EXPECT_EQ(probed["nb_read_frames"], "4");
    const test::ToolRun copied =
        test::runTool(kFfmpeg, {"-v", "error", "-i", "-", "-c", "copy", "-f", "mjpeg", "-"}, mkv);
    ASSERT_EQ(copied.exitCode, 0) << copied.err.toStdString();
    EXPECT_TRUE(copied.out == all) << copied.out.size() << " bytes copied out, " << all.size() << " streamed";

    if (*kGstLaunch.path) {
        const std::string out = folder.filePath("gst.jpegs");
        const test::ToolRun r = test::runTool(kGstLaunch,
                                              {"-q", "fdsrc", "fd=0", "!", "matroskademux", "!", "image/jpeg", "!",
                                               "filesink", QStringLiteral("location=%1").arg(out.c_str())},
                                              mkv);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
        EXPECT_TRUE(fileBytes(out) == all) << "GStreamer gave " << fileBytes(out).size() << " bytes";
    }
}

TEST_F(FrameStreamTest, FramesThatCannotJoinAreRefusedInWordsAndTheStreamGoesOn)
{
    TAVRIN_NEED_TOOL(kFfprobe);
    const std::string path = folder.filePath("r.mkv");
    std::string why;
    auto stream = FrameStream::open(path, FrameStream::Kind::Pixels, &why);
    ASSERT_TRUE(stream) << why;
    ASSERT_TRUE(stream->writePicture(patterned(32, 24, 0), 0ms, &why)) << why;

    Frame short_ = patterned(32, 24, 1);
    short_.rgb.pop_back();
    const std::uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xD9};
    const struct {
        const char* what;
        std::function<bool(std::string*)> write;
        const char* says;
    } refused[] = {
        {"another size", [&](std::string* e) { return stream->writePicture(patterned(24, 32, 1), 1ms, e); },
         "a frame of 24 x 32 pixels cannot join the stream of 32 x 24 frames"},
        {"no pixels", [&](std::string* e) { return stream->writePicture(Frame(), 1ms, e); },
         "a frame of 0 x 0 pixels cannot be streamed"},
        {"colours missing", [&](std::string* e) { return stream->writePicture(short_, 1ms, e); },
         "2303 bytes of colours"},
        {"a JPEG", [&](std::string* e) { return stream->writeJpeg(jpeg, 32, 24, 1ms, e); },
         "the stream holds pictures: a JPEG cannot join it"},
    };
    for (const auto& r : refused) {
        std::string said;
        EXPECT_FALSE(r.write(&said)) << r.what;
        EXPECT_NE(said.find(r.says), std::string::npos) << r.what << ": " << said;
    }
    ASSERT_TRUE(stream->writePicture(patterned(32, 24, 2), 2ms, &why)) << why;
    ASSERT_TRUE(stream->finish(&why)) << why;
    EXPECT_FALSE(stream->writePicture(patterned(32, 24, 3), 3ms, &why));
    EXPECT_EQ(why, "the stream was finished: no frame can follow");
    EXPECT_EQ(test::probeStream(fileBytes(path))["nb_read_frames"], "2");

    // A JPEG stream takes nothing but JPEGs.
    auto jpegs = FrameStream::open(folder.filePath("j.mkv"), FrameStream::Kind::Jpeg, &why);
    ASSERT_TRUE(jpegs) << why;
    EXPECT_FALSE(jpegs->writePicture(patterned(32, 24, 0), 0ms, &why));
    EXPECT_EQ(why, "the stream holds JPEGs as they arrived: a picture cannot join it");
    const std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
    EXPECT_FALSE(jpegs->writeJpeg(png, 32, 24, 0ms, &why));
    EXPECT_EQ(why, "the frame is no JPEG: it does not begin with FF D8");
    EXPECT_TRUE(jpegs->finish(&why)) << why;
    EXPECT_FALSE(std::filesystem::exists(folder.filePath("j.mkv"))) << "a stream that had no frame leaves no file";
}

TEST_F(FrameStreamTest, OnlyAFileANamedPipeOrStandardOutputTakesAStream)
{
    const std::string file = folder.filePath("file.mkv");
    ASSERT_TRUE(QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly));
    ASSERT_EQ(::mkdir(folder.filePath("folder").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("nowhere.mkv", folder.filePath("dangling").c_str()), 0);
    ASSERT_EQ(::symlink(folder.filePath("folder").c_str(), folder.filePath("to-folder").c_str()), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = folder.filePath("socket");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const struct {
        std::string path;
        const char* says;
    } refused[] = {
        {"", "the stream needs a file's name, or - for standard output"},
        {folder.filePath("folder"), "it is a folder"},
        {"/dev/null", "it is a character device"},
        {socketPath, "it is a socket"},
        {folder.filePath("dangling"), "it is a symbolic link that leads nowhere (No such file or directory)"},
        {folder.filePath("to-folder"), "it is a symbolic link to a folder"},
        {folder.filePath("no-such-folder/s.mkv"), "No such file or directory"},
    };
    for (const auto& r : refused) {
        std::string why;
        EXPECT_FALSE(FrameStream::open(r.path, FrameStream::Kind::Pixels, &why)) << r.path;
        EXPECT_NE(why.find(r.says), std::string::npos) << r.path << ": " << why;
        if (!r.path.empty()) {
            EXPECT_NE(why.find(r.path), std::string::npos) << "the name is said: " << why;
        }
    }
    ::close(sock);
    EXPECT_FALSE(std::filesystem::exists(folder.filePath("nowhere.mkv"))) << "nothing was made through a link";

    // A terminal on standard output is refused: the stream is binary.
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const int savedOut = ::dup(STDOUT_FILENO);
    std::fflush(stdout);
    ::dup2(slave, STDOUT_FILENO);
    std::string why;
    const bool opened = FrameStream::open("-", FrameStream::Kind::Pixels, &why) != nullptr;
    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedOut);
    ::close(slave);
    ::close(master);
    EXPECT_FALSE(opened);
    EXPECT_NE(why.find("it is a terminal, and the stream is binary"), std::string::npos) << why;
}

TEST_F(FrameStreamTest, ARegularFileIsEmptiedAtItsFirstFrameAndALinkToOneIsFollowed)
{
    TAVRIN_NEED_TOOL(kFfprobe);
    const std::string real = folder.filePath("real.mkv");
    const std::string link = folder.filePath("link.mkv");
    const QByteArray earlier(1 << 20, 'x');  // longer than the stream
    {
        QFile f(QString::fromStdString(real));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(earlier), earlier.size());
    }
    ASSERT_EQ(::symlink("real.mkv", link.c_str()), 0);
    std::string why;
    auto stream = FrameStream::open(link, FrameStream::Kind::Pixels, &why);
    ASSERT_TRUE(stream) << why;
    EXPECT_TRUE(fileBytes(real) == earlier) << "opened, and not yet emptied: no frame has come";
    ASSERT_TRUE(stream->writePicture(patterned(16, 16, 0), 0ms, &why)) << why;
    ASSERT_TRUE(stream->finish(&why)) << why;
    EXPECT_EQ(stream->leftBehind(), LeftBehind::Stream);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    const QByteArray bytes = fileBytes(real);
    EXPECT_EQ(layoutOf(bytes).problem, "") << "nothing of the old bytes is left after the stream";
    EXPECT_EQ(test::probeStream(bytes)["nb_read_frames"], "1");
}

// A stream that never had a frame leaves its name as it found it: an
// earlier file (or the one a link leads to) not a byte changed, a file it
// made removed again, a named pipe still there; finished, or dropped
// without finish().
TEST_F(FrameStreamTest, AStreamThatHadNoFrameLeavesItsNameAsItFoundIt)
{
    QByteArray earlier;
    for (int i = 0; i < 70000; ++i)
        earlier.append(char(i * 7 + i / 256));
    const std::string file = folder.filePath("earlier.mkv");
    const std::string link = folder.filePath("link.mkv");
    const std::string fresh = folder.filePath("fresh.mkv");
    const std::string fifo = folder.filePath("fifo");
    ASSERT_TRUE(writeFile(file, earlier));
    ASSERT_EQ(::symlink("earlier.mkv", link.c_str()), 0) << std::strerror(errno);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0) << "the named pipe's reader: " << std::strerror(errno);

    enum class After { Earlier, Gone, Pipe };
    const struct {
        const char* what;
        std::string path;
        LeftBehind left;
        After after;
    } cases[] = {
        {"an earlier file", file, LeftBehind::FileAsItWas, After::Earlier},
        {"a link to an earlier file", link, LeftBehind::FileAsItWas, After::Earlier},
        {"a new file", fresh, LeftBehind::NoFile, After::Gone},
        {"a named pipe", fifo, LeftBehind::Stream, After::Pipe},
    };
    for (const auto& c : cases) {
        for (const bool finished : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (finished ? ", finished" : ", dropped"));
            std::string why;
            auto stream = FrameStream::open(c.path, FrameStream::Kind::Pixels, &why);
            ASSERT_TRUE(stream) << why;
            // Refused, so no frame reaches it.
            EXPECT_FALSE(stream->writePicture(Frame(), 0ms, &why));
            if (finished) {
                EXPECT_TRUE(stream->finish(&why)) << why;
                EXPECT_EQ(stream->framesWritten(), 0u);
                EXPECT_EQ(stream->leftBehind(), c.left);
            }
            stream.reset();
            switch (c.after) {
            case After::Earlier:
                EXPECT_TRUE(fileBytes(file) == earlier) << fileBytes(file).size() << " bytes now";
                EXPECT_EQ(std::filesystem::is_symlink(link), true);
                break;
            case After::Gone: EXPECT_FALSE(std::filesystem::exists(c.path)); break;
            case After::Pipe: EXPECT_TRUE(std::filesystem::is_fifo(c.path)); break;
            }
        }
    }
    ::close(reader);

    // Standard output, a file here, is never emptied: the stream goes on
    // from where the file's offset stands, and with no frame adds nothing.
    const std::string out = folder.filePath("standard-output");
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::write(fd, earlier.data(), std::size_t(earlier.size())), earlier.size());
    const int savedOut = ::dup(STDOUT_FILENO);
    std::fflush(stdout);
    ::dup2(fd, STDOUT_FILENO);
    std::string why;
    LeftBehind left[2] = {};
    bool opened = true, wrote = true;
    for (const int frames : {0, 1}) {
        auto stream = FrameStream::open("-", FrameStream::Kind::Pixels, &why);
        opened = opened && stream;
        if (!stream)
            break;
        if (frames)
            wrote = stream->writePicture(patterned(16, 16, 0), 0ms, &why);
        wrote = stream->finish(&why) && wrote;
        left[frames] = stream->leftBehind();
    }
    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedOut);
    ::close(fd);
    ASSERT_TRUE(opened) << why;
    EXPECT_TRUE(wrote) << why;
    EXPECT_EQ(left[0], LeftBehind::Stream);
    EXPECT_EQ(left[1], LeftBehind::Stream);
    const QByteArray bytes = fileBytes(out);
    EXPECT_TRUE(bytes.left(earlier.size()) == earlier) << "what standard output held before is kept";
    EXPECT_EQ(layoutOf(bytes.mid(earlier.size())).problem, "") << "and the stream follows it";
}

// A file the stream made is removed only while it is still its own: the
// same file at the same name, and empty.
TEST_F(FrameStreamTest, AFileItMadeIsRemovedOnlyWhileItIsStillItsOwn)
{
    const std::string path = folder.filePath("made.mkv");
    const std::string other = folder.filePath("other");
    const struct {
        const char* what;
        std::function<bool()> meddle;  // false: the fixture could not
        const char* left;              // what the name holds after; nullptr: nothing
        const char* moved;             // what `other` holds after; nullptr: nothing
    } cases[] = {
        {"written to by another program",
         [&] {
             QFile f(QString::fromStdString(path));
             return f.open(QIODevice::Append) && f.write("theirs") == 6;
         },
         "theirs", nullptr},
        {"replaced by another file",
         [&] { return writeFile(other, "theirs") && ::rename(other.c_str(), path.c_str()) == 0; }, "theirs", nullptr},
        {"renamed", [&] { return ::rename(path.c_str(), other.c_str()) == 0; }, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path);
        std::filesystem::remove(other);
        std::string why;
        auto stream = FrameStream::open(path, FrameStream::Kind::Pixels, &why);
        ASSERT_TRUE(stream) << why;
        ASSERT_TRUE(c.meddle()) << "the file could not be changed behind the stream: " << std::strerror(errno);
        EXPECT_TRUE(stream->finish(&why)) << why;
        EXPECT_EQ(stream->leftBehind(), LeftBehind::Stream);
        if (c.left) {
            EXPECT_EQ(fileBytes(path), QByteArray(c.left));
        } else {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        if (c.moved) {
            EXPECT_TRUE(std::filesystem::exists(other));
            EXPECT_EQ(fileBytes(other), QByteArray(c.moved));
        }
    }
}

// A named pipe whose reader this test holds: opened to read first, so the
// stream's open does not wait.
class NamedPipeTest : public FrameStreamTest {
protected:
    void SetUp() override
    {
        FrameStreamTest::SetUp();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
        reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0) << std::strerror(errno);
    }
    void TearDown() override
    {
        if (reader >= 0)
            ::close(reader);
    }
    std::unique_ptr<FrameStream> openStream()
    {
        std::string why;
        auto stream = FrameStream::open(fifo, FrameStream::Kind::Pixels, &why);
        EXPECT_TRUE(stream) << why;
        return stream;
    }

    std::string fifo = folder.filePath("fifo");
    int reader = -1;
};

// A window must go on answering: asked not to wait for a reader, the
// stream refuses a named pipe nobody reads yet, at once and in words, and
// takes one that has its reader.
TEST_F(NamedPipeTest, AskedNotToWaitItRefusesAPipeWithoutAReaderAtOnce)
{
    const std::string lonely = folder.filePath("lonely");
    ASSERT_EQ(::mkfifo(lonely.c_str(), 0600), 0) << std::strerror(errno);
    std::string why;
    EXPECT_FALSE(FrameStream::open(lonely, FrameStream::Kind::Pixels, &why, false));
    EXPECT_NE(why.find("no program reads the named pipe yet"), std::string::npos) << why;
    EXPECT_TRUE(FrameStream::open(fifo, FrameStream::Kind::Pixels, &why, false)) << why;
}

TEST_F(NamedPipeTest, AReaderThatWentAwayIsAFailureInWordsNotASignal)
{
    auto stream = openStream();
    ASSERT_TRUE(stream);
    ::close(reader);
    reader = -1;
    // The first write meets the closed pipe on the stream's thread; this
    // process must not die of SIGPIPE (nothing here handles it).
    std::string why;
    for (int i = 0; i < 3 && stream->writePicture(patterned(8, 8, i), 1ms * i, &why); ++i) {}
    EXPECT_FALSE(stream->finish(&why));
    EXPECT_NE(why.find("the stream to " + fifo + " could not be written: the program reading it went away"),
              std::string::npos)
        << why;
    EXPECT_EQ(stream->framesWritten(), 0u);
}

TEST_F(NamedPipeTest, AReaderThatFallsTooFarBehindFailsTheStreamAndNoFrameIsDropped)
{
    auto stream = openStream();
    ASSERT_TRUE(stream);
    // 640 x 480 frames, 900 KiB each: 64 MiB may wait, about 72 of them,
    // and the reader takes none.
    const Frame frame = patterned(640, 480, 0);
    std::string why;
    int taken = 0;
    while (taken < 200 && stream->writePicture(frame, 1ms * taken, &why))
        ++taken;
    EXPECT_GE(taken, 60);
    EXPECT_LE(taken, 80);
    EXPECT_NE(why.find("the program reading the stream to " + fifo + " fell "), std::string::npos) << why;
    EXPECT_NE(why.find("MiB) behind, more than may wait; no frame is ever dropped"), std::string::npos) << why;
    // Every later write, and finish(), say the same; finish() does not wait.
    std::string again;
    EXPECT_FALSE(stream->writePicture(frame, 1s, &again));
    EXPECT_EQ(again, why);
    EXPECT_FALSE(stream->finish(&again));
    EXPECT_EQ(again, why);
}

TEST_F(NamedPipeTest, FinishWaitsForASlowReaderOrStopsWhenAsked)
{
    TAVRIN_NEED_TOOL(kFfprobe);
    auto stream = openStream();
    ASSERT_TRUE(stream);
    // A reader that takes a little at a time, and keeps up in the end.
    std::atomic<bool> finished{false};
    QByteArray got;
    std::thread slow([&] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, n);
            else if (n == 0 && finished)
                break;  // the stream was closed
            std::this_thread::sleep_for(1ms);
        }
    });
    std::string why;
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(stream->writePicture(patterned(160, 120, i), 40ms * i, &why)) << why;
    EXPECT_TRUE(stream->finish(&why)) << why;
    finished = true;
    slow.join();
    EXPECT_EQ(stream->framesWritten(), 10u);
    EXPECT_EQ(test::probeStream(got)["nb_read_frames"], "10");

    // A reader that takes nothing: finish() stops when told to, and says what was left.
    auto stalled = openStream();
    ASSERT_TRUE(stalled);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(stalled->writePicture(patterned(640, 480, i), 40ms * i, &why)) << why;
    int asked = 0;
    EXPECT_FALSE(stalled->finish(&why, [&] { return ++asked >= 3; }));
    EXPECT_NE(why.find("the stream to " + fifo + " was stopped with 3 frames still waiting"), std::string::npos) << why;
}

}  // namespace
}  // namespace tavrin
