// tavrin-capture --stream as a user runs it: against the simulated target
// on a pseudo-terminal, the stream read back by ffmpeg (and GStreamer) from
// a file or straight from the command's standard output through a pipe.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "support/processes.h"
#include "support/video_tools.h"

namespace tavrin {
namespace {

using test::kFfmpeg;
using test::kFfprobe;
using test::kGstLaunch;
using test::TargetProcess;

const QStringList kCamera{"--profile", "camera-160x120-gray"};
constexpr qsizetype kCameraFrameBytes = 160 * 120 * 3;

// Whether `text` holds `line` as a whole line of its own.
bool hasLine(const QString& text, const QString& line)
{
    return text.split(u'\n').contains(line);
}

// Whether a whole line of `text` matches `pattern`.
bool hasLineLike(const QString& text, const QString& pattern)
{
    const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern));
    for (const QString& line : text.split(u'\n'))
        if (whole.match(line).hasMatch())
            return true;
    return false;
}

// A named pipe whose reader is this test: it takes as many bytes as it is
// told, or none, and goes away when told. The command writes to it as its
// standard output (QProcess opens it for the command) or as --stream. The
// pipe holds as little as the system allows (a page), so what the command
// got into it is known to within that.
class HeldPipe {
public:
    explicit HeldPipe(const QString& path) : path_(path)
    {
        const QByteArray name = QFile::encodeName(path);
        if (::mkfifo(name.constData(), 0600) != 0) {
            why_ = "mkfifo " + path.toStdString() + ": " + std::strerror(errno);
            return;
        }
        fd_ = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            why_ = "opening " + path.toStdString() + " to read: " + std::strerror(errno);
            return;
        }
        capacity_ = ::fcntl(fd_, F_SETPIPE_SZ, 4096);  // rounded up to a page
        if (capacity_ < 0)
            why_ = "making " + path.toStdString() + " hold one page: " + std::strerror(errno);
    }
    ~HeldPipe() { close(); }
    HeldPipe(const HeldPipe&) = delete;
    HeldPipe& operator=(const HeldPipe&) = delete;

    ::testing::AssertionResult ready() const
    {
        if (why_.empty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << why_;
    }
    const QString& path() const { return path_; }
    int capacity() const { return capacity_; }

    // Takes exactly `count` bytes, each as soon as it comes; fewer when the
    // writer closed the pipe first or `timeoutMs` passed. The bytes taken.
    // (The writer must have opened it: QProcess does so in start().)
    qsizetype take(qsizetype count, int timeoutMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        qsizetype got = 0;
        char buffer[16384];
        while (got < count && clock.elapsed() < timeoutMs) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(std::max<qint64>(timeoutMs - clock.elapsed(), 1))) <= 0)
                continue;
            const ssize_t n = ::read(fd_, buffer, std::size_t(std::min<qsizetype>(count - got, sizeof buffer)));
            if (n > 0)
                got += n;
            else if (n == 0)
                break;  // the writer is gone
        }
        return got;
    }
    // The reader goes away.
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    QString path_;
    int fd_ = -1;
    int capacity_ = -1;
    std::string why_;
};

// How the line begins that says the end waits for the stream's reader.
const QString kWaitingForReader = QStringLiteral("Waiting for the program reading the stream");

class StreamCommandTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()) << dir.errorString().toStdString(); }
    QString path(const QString& name) const { return dir.filePath(name); }
    // The pictures a series saved as shot-1.png, shot-2.png, ..., decoded by
    // ffmpeg as the stream's frames are.
    QByteArray savedPictures(const char* pixelFormat = "rgb24") const
    {
        const test::ToolRun r = test::runTool(
            kFfmpeg, {"-v", "error", "-i", path("shot-%d.png"), "-f", "rawvideo", "-pix_fmt", pixelFormat, "-"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return r.out;
    }
    QTemporaryDir dir;
};

TEST_F(StreamCommandTest, EveryFrameOfASeriesIsStreamedAsItWasSaved)
{
    TAVRIN_NEED_TOOL(kFfmpeg);
    TAVRIN_NEED_TOOL(kFfprobe);
    TargetProcess target(kCamera);
    ASSERT_TRUE(target.ready());
    // Into a new file, and over an earlier one longer than the stream:
    // nothing of it is left.
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier file" : "into a new file");
        QFile::remove(path("s.mkv"));
        if (earlier) {
            ASSERT_TRUE(test::writeFile(path("s.mkv"), QByteArray(1 << 20, '\x1A')));
        }
        const test::RunResult r = test::run(
            TAVRIN_CAPTURE_PATH,
            QStringList{"--port", target.port}
                << kCamera << QStringList{"--count", "4", "--stream", path("s.mkv"), "--output", path("shot-%d.png")});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("Series: 4 captures, 4 saved, 0 failed.")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Streamed 4 frames to %1.").arg(path("s.mkv"))))
            << r.err.toStdString();

        const QByteArray stream = test::fileBytes(path("s.mkv"));
        auto probed = test::probeStream(stream);
        EXPECT_EQ(probed["error"], "");
        EXPECT_EQ(probed["codec_name"], "rawvideo");
        EXPECT_EQ(probed["pix_fmt"], "rgb24");
        EXPECT_EQ(probed["width"], "160");
        EXPECT_EQ(probed["height"], "120");
        EXPECT_EQ(probed["nb_read_frames"], "4");
        EXPECT_LT(stream.size(), 4 * kCameraFrameBytes + 4096) << "the stream alone";
        const test::ToolRun decoded = test::decodeRgb(stream);
        ASSERT_EQ(decoded.exitCode, 0) << decoded.err.toStdString();
        EXPECT_EQ(decoded.out.size(), 4 * kCameraFrameBytes);
        EXPECT_TRUE(decoded.out == savedPictures()) << "each frame as the picture saved for it, pixel for pixel";
    }
}

TEST_F(StreamCommandTest, StandardOutputCarriesTheStreamThroughAPipe)
{
    TAVRIN_NEED_TOOL(kFfmpeg);
    TargetProcess target(kCamera);
    ASSERT_TRUE(target.ready());
    struct Reader {
        const test::VideoTool& tool;
        QStringList args;
        const char* pixelFormat;  // of the saved pictures, to compare with
    };
    const QString out = path("read.raw");
    const Reader readers[] = {
        {kFfmpeg,
         {"-v", "error", "-i", "-", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", out},
         "rgb24"},
        {kGstLaunch,
         {"-q", "fdsrc", "fd=0", "!", "matroskademux", "!", "videoconvert", "!", "video/x-raw,format=RGBx", "!",
          "filesink", "location=" + out},
         "rgb0"},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.tool.name);
        // ffmpeg read first: without GStreamer, what ffmpeg read still counts.
        TAVRIN_NEED_TOOL(reader.tool);
        QFile::remove(out);
        for (const QString& old : QDir(dir.path()).entryList({"shot-*"}))
            QFile::remove(path(old));
        // tavrin-capture --stream - | the reader: a pipe between the two.
        QProcess capture, tool;
        capture.setStandardOutputProcess(&tool);
        tool.start(QString::fromUtf8(reader.tool.path), reader.args);
        capture.start(TAVRIN_CAPTURE_PATH,
                      QStringList{"--port", target.port}
                          << kCamera << QStringList{"--count", "3", "--stream", "-", "--output", path("shot-%d.png")});
        ASSERT_TRUE(capture.waitForFinished(60000));
        ASSERT_TRUE(tool.waitForFinished(60000));
        const QString said = QString::fromLocal8Bit(capture.readAllStandardError());
        ASSERT_EQ(capture.exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(said.contains("Streamed 3 frames to standard output.")) << said.toStdString();
        EXPECT_FALSE(said.contains(kWaitingForReader))
            << "a reader that keeps up is not waited for: " << said.toStdString();
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        QByteArray got = test::fileBytes(out);
        const QByteArray saved = savedPictures(reader.pixelFormat);
        if (std::string_view(reader.pixelFormat) == "rgb0")
            for (qsizetype i = 3; i < got.size() && i < saved.size(); i += 4)
                got[i] = saved[i];  // the fourth byte of each pixel is the reader's to fill
        EXPECT_EQ(got.size(), saved.size());
        EXPECT_TRUE(got == saved) << "the frames read through the pipe are the pictures saved";
    }
}

TEST_F(StreamCommandTest, AnInterruptEndsTheStreamCleanlyAfterItsLastWholeFrame)
{
    TAVRIN_NEED_TOOL(kFfprobe);
    // Paced as the line would: frames come one after another for as long as
    // the series runs.
    TargetProcess target(QStringList(kCamera) << "--paced");
    ASSERT_TRUE(target.ready());
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        QProcess capture;
        capture.setReadChannel(QProcess::StandardError);
        capture.start(TAVRIN_CAPTURE_PATH, QStringList{"--port", target.port}
                                               << kCamera << QStringList{"--count", "0", "--stream", path("live.mkv")});
        QString seen;
        ASSERT_TRUE(test::waitForLine(capture, "Streamed capture 3 to .*", seen)) << seen.toStdString();
        ::kill(pid_t(capture.processId()), signal);
        ASSERT_TRUE(capture.waitForFinished(60000));
        seen += QString::fromLocal8Bit(capture.readAllStandardError());
        EXPECT_EQ(capture.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(capture.exitCode(), 128 + signal) << seen.toStdString();
        EXPECT_TRUE(seen.contains("the port was given back as it was.")) << seen.toStdString();
        EXPECT_FALSE(seen.contains(kWaitingForReader))
            << "a file takes its last frames at once: " << seen.toStdString();
        const QRegularExpressionMatch said =
            QRegularExpression("Streamed (\\d+) frames to " + QRegularExpression::escape(path("live.mkv"))).match(seen);
        ASSERT_TRUE(said.hasMatch()) << seen.toStdString();
        EXPECT_GE(said.captured(1).toInt(), 3);
        EXPECT_EQ(test::probeStream(test::fileBytes(path("live.mkv")))["nb_read_frames"],
                  said.captured(1).toStdString())
            << "every frame said streamed is in the stream, whole";
    }
}

TEST_F(StreamCommandTest, AReaderThatGoesAwayEndsTheSeriesWithTheReasonAndThePortGivenBack)
{
    TargetProcess target(QStringList(kCamera) << "--paced");
    ASSERT_TRUE(target.ready());
    // tavrin-capture --count 0 --stream - | head -c 100000: the reader takes
    // the stream's head and its first frame, and goes away.
    QProcess capture, reader;
    capture.setStandardOutputProcess(&reader);
    reader.start("head", {"-c", QString::number(kCameraFrameBytes + 1000)});
    capture.start(TAVRIN_CAPTURE_PATH,
                  QStringList{"--port", target.port} << kCamera << QStringList{"--count", "0", "--stream", "-"});
    ASSERT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(reader.readAllStandardOutput().size(), kCameraFrameBytes + 1000);
    ASSERT_TRUE(capture.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(capture.readAllStandardError());
    EXPECT_EQ(capture.exitStatus(), QProcess::NormalExit) << "no SIGPIPE death";
    EXPECT_EQ(capture.exitCode(), 1) << said.toStdString();
    EXPECT_TRUE(said.contains("tavrin-capture: the stream to standard output could not be written: the program "
                              "reading it went away"))
        << said.toStdString();
    EXPECT_EQ(said.count("went away"), 1) << "said once: " << said.toStdString();
    EXPECT_TRUE(said.contains("The stream failed, so the series ends.")) << said.toStdString();
    EXPECT_TRUE(said.contains("Serial Port Closed.")) << said.toStdString();
}

TEST_F(StreamCommandTest, AFrameThatFailsIsSaidAndTheSeriesTakesTheNext)
{
    TAVRIN_NEED_TOOL(kFfprobe);
    // Every third frame loses bytes on the way: it comes torn. Of six
    // captures, one at least meets one (whichever frame the first one meets).
    TargetProcess target(QStringList(kCamera) << "--drop-after"
                                              << "5000"
                                              << "--drop-count"
                                              << "10"
                                              << "--fault-every"
                                              << "3");
    ASSERT_TRUE(target.ready());
    const test::RunResult r =
        test::run(TAVRIN_CAPTURE_PATH, QStringList{"--port", target.port}
                                           << kCamera << QStringList{"--count", "6", "--stream", path("s.mkv")});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(QRegularExpression("Capture \\d failed; nothing was streamed for it.").match(r.err).hasMatch())
        << r.err.toStdString();
    const QRegularExpressionMatch summary =
        QRegularExpression("Series: 6 captures, (\\d) streamed, (\\d) failed \\(.*\\).").match(r.err);
    ASSERT_TRUE(summary.hasMatch()) << r.err.toStdString();
    EXPECT_EQ(summary.captured(1).toInt() + summary.captured(2).toInt(), 6) << "every capture is one or the other";
    EXPECT_EQ(test::probeStream(test::fileBytes(path("s.mkv")))["nb_read_frames"], summary.captured(1).toStdString());
}

TEST_F(StreamCommandTest, AFileThatCannotGrowEndsTheSeriesWithTheSystemsReason)
{
    TAVRIN_NEED_TOOL(kFfprobe);
    TargetProcess target(kCamera);
    ASSERT_TRUE(target.ready());
    // Files of at most so many KiB (ulimit -f), as on a disk that is full:
    // 100 takes the first frame and not the second; 200, three; 0, not a
    // byte. An earlier file is emptied for the first frame, which then
    // fails; a file the run made that got nothing is removed again.
    const QString file = path("s.mkv");
    const struct {
        int kib;
        bool earlier;  // the file is there before the run
        int frames;
        QString says;
        qsizetype bytes;  // what the file holds after; -1: it is gone
    } cases[] = {
        {100, false, 1, "Only 1 frame reached " + file + " whole before the stream failed.", 100 * 1024},
        {200, true, 3, "Only 3 frames reached " + file + " whole before the stream failed.", 200 * 1024},
        {0, true, 0, "No frame reached " + file + " whole before the stream failed.", 0},
        {0, false, 0, "No frame was streamed; " + file + " was not made.", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ulimit -f " << c.kib << (c.earlier ? ", an earlier file" : ""));
        QFile::remove(file);
        if (c.earlier) {
            ASSERT_TRUE(test::writeFile(file, QByteArray(1 << 20, 'x')));
        }
        const test::RunResult r =
            test::run("bash", QStringList{"-c", "ulimit -f \"$0\" && exec \"$1\" \"${@:2}\"", QString::number(c.kib),
                                          TAVRIN_CAPTURE_PATH, "--port", target.port}
                                  << kCamera << QStringList{"--count", "5", "--stream", file});
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("tavrin-capture: the stream to %1 could not be written: %2")
                                       .arg(file, QString::fromLocal8Bit(std::strerror(EFBIG)))))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("The stream failed, so the series ends.")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("Serial Port Closed.")) << r.err.toStdString();
        EXPECT_TRUE(hasLine(r.err, c.says)) << r.err.toStdString();
        if (c.bytes < 0) {
            EXPECT_FALSE(QFile::exists(file));
            continue;
        }
        const QByteArray stream = test::fileBytes(file);
        EXPECT_LE(stream.size(), c.bytes) << "nothing of the earlier file is left";
        if (c.frames > 0) {
            EXPECT_EQ(test::probeStream(stream)["nb_read_frames"], std::to_string(c.frames))
                << "the frames written before are whole";
        }
    }
}

TEST_F(StreamCommandTest, ANamedPipeIsWaitedOnBeforeThePortOpens)
{
    TAVRIN_NEED_TOOL(kFfprobe);
    TargetProcess target(kCamera);
    ASSERT_TRUE(target.ready());
    const QString fifo = path("live.mkv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << std::strerror(errno);
    const QStringList args = QStringList{"--port", target.port} << kCamera
                                                                << QStringList{"--count", "3", "--stream", fifo};
    const QString waiting = "Waiting for a program to open the named pipe " + QRegularExpression::escape(fifo) + " .*";

    // A reader comes: the stream flows to it.
    {
        QProcess capture;
        capture.setReadChannel(QProcess::StandardError);
        capture.start(TAVRIN_CAPTURE_PATH, args);
        QString seen;
        ASSERT_TRUE(test::waitForLine(capture, waiting, seen)) << seen.toStdString();
        EXPECT_FALSE(seen.contains("COM Port open")) << "the port waits for the reader too";
        const test::ToolRun probed = test::runTool(kFfprobe, {"-v", "error", "-count_frames", "-show_entries",
                                                              "stream=nb_read_frames", "-of", "csv=p=0", fifo});
        ASSERT_TRUE(capture.waitForFinished(60000));
        seen += QString::fromLocal8Bit(capture.readAllStandardError());
        EXPECT_EQ(capture.exitCode(), 0) << seen.toStdString();
        EXPECT_EQ(probed.out.trimmed(), "3") << probed.err.toStdString();
    }
    // None comes: a signal ends the wait, and no port was opened.
    {
        QProcess capture;
        capture.setReadChannel(QProcess::StandardError);
        capture.start(TAVRIN_CAPTURE_PATH, args);
        QString seen;
        ASSERT_TRUE(test::waitForLine(capture, waiting, seen)) << seen.toStdString();
        ::kill(pid_t(capture.processId()), SIGTERM);
        ASSERT_TRUE(capture.waitForFinished(60000));
        seen += QString::fromLocal8Bit(capture.readAllStandardError());
        EXPECT_EQ(capture.exitCode(), 128 + SIGTERM) << seen.toStdString();
        EXPECT_TRUE(seen.contains("the stream cannot go to " + fifo +
                                  ": interrupted while it waited for a program to open the named pipe"))
            << seen.toStdString();
        EXPECT_TRUE(seen.contains("tavrin-capture: interrupted by SIGTERM.\n")) << seen.toStdString();
        EXPECT_FALSE(seen.contains("COM Port open")) << seen.toStdString();
    }
}

const QStringList kJpegCamera{"--profile", "camera-jpeg"};

TEST_F(StreamCommandTest, AJpegTargetsFramesPassThroughByteForByte)
{
    TAVRIN_NEED_TOOL(kFfmpeg);
    TAVRIN_NEED_TOOL(kFfprobe);
    TargetProcess target(kJpegCamera);
    ASSERT_TRUE(target.ready());
    // The pictures saved as .jpg are the JPEGs as they came.
    const test::RunResult r =
        test::run(TAVRIN_CAPTURE_PATH, QStringList{"--port", target.port}
                                           << kJpegCamera
                                           << QStringList{"--count", "3", "--stream", path("s.mkv"), "--stream-jpeg",
                                                          "--output", path("shot-%d.jpg")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray stream = test::fileBytes(path("s.mkv"));
    auto probed = test::probeStream(stream);
    EXPECT_EQ(probed["codec_name"], "mjpeg");
    EXPECT_EQ(probed["width"], "320");
    EXPECT_EQ(probed["height"], "240");
    EXPECT_EQ(probed["nb_read_frames"], "3");
    QByteArray sent;
    for (int i = 1; i <= 3; ++i)
        sent += test::fileBytes(path(QStringLiteral("shot-%1.jpg").arg(i)));
    const test::ToolRun copied =
        test::runTool(kFfmpeg, {"-v", "error", "-i", "-", "-c", "copy", "-f", "mjpeg", "-"}, stream);
    ASSERT_EQ(copied.exitCode, 0) << copied.err.toStdString();
    EXPECT_TRUE(copied.out == sent) << copied.out.size() << " bytes copied out, " << sent.size() << " saved";
}

TEST_F(StreamCommandTest, ABrokenJpegIsSaidAndTheSeriesTakesTheNextUnlessToldToStop)
{
    TAVRIN_NEED_TOOL(kFfprobe);
    // Every third JPEG is corrupt: of six frames in a row, two.
    TargetProcess target(QStringList(kJpegCamera) << "--corrupt-scan"
                                                  << "--fault-every"
                                                  << "3");
    ASSERT_TRUE(target.ready());
    const struct {
        QStringList args;
        const char* summary;  // a pattern
        const char* frames;
    } cases[] = {
        {{}, "Series: 6 captures, 4 streamed, 2 failed \\(\\d, \\d\\).", "4"},
        {{"--stop-on-error"}, "Series: \\d captures?, \\d streamed, 1 failed \\(\\d\\).", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QFile::remove(path("s.mkv"));
        const test::RunResult r = test::run(
            TAVRIN_CAPTURE_PATH,
            QStringList{"--port", target.port}
                << kJpegCamera << QStringList{"--count", "6", "--stream", path("s.mkv"), "--stream-jpeg"} << c.args);
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        // Why, and which capture it was.
        EXPECT_TRUE(r.err.contains("libjpeg: Corrupt JPEG data")) << r.err.toStdString();
        EXPECT_TRUE(QRegularExpression("Capture \\d failed; nothing was streamed for it.").match(r.err).hasMatch())
            << r.err.toStdString();
        const QRegularExpressionMatch summary = QRegularExpression(c.summary).match(r.err);
        ASSERT_TRUE(summary.hasMatch()) << r.err.toStdString();
        const int streamed = QRegularExpression("(\\d) streamed").match(r.err).captured(1).toInt();
        if (c.frames) {
            EXPECT_EQ(std::to_string(streamed), c.frames);
        } else {
            EXPECT_TRUE(QRegularExpression("--stop-on-error: the series ends at capture \\d.").match(r.err).hasMatch())
                << r.err.toStdString();
        }
        const QByteArray stream = test::fileBytes(path("s.mkv"));
        if (streamed == 0) {
            EXPECT_FALSE(QFile::exists(path("s.mkv"))) << "no frame, no file: the run made it, and took it away";
        } else {
            EXPECT_EQ(test::probeStream(stream)["nb_read_frames"], std::to_string(streamed));
        }
    }
}

// A picture of the camera's size for --expect, as PPM.
bool writeExpected(const QString& file)
{
    QByteArray ppm("P6\n160 120\n255\n");
    ppm.append(QByteArray(kCameraFrameBytes, '\x40'));
    return test::writeFile(file, ppm);
}

TEST_F(StreamCommandTest, CombinationsThatCannotWorkAreRefusedBeforeThePortOpens)
{
    ASSERT_TRUE(writeExpected(path("good.ppm")));
    const QString good = path("good.ppm");
    const QStringList port{"--port", "/dev/tavrin-no-such-port"};
    const struct {
        QStringList args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"--count", "2", "--stream", "-", "--expect", good, "--json"},
         2,
         "--stream - and --json would both write to standard output"},
        {{"--stream", path("s.mkv"), "--output", path("p.png")},
         2,
         "--stream writes a series' frames and needs --count (0: until interrupted)"},
        {{"--count", "2", "--stream-jpeg", "--output", path("p-%d.png")}, 2, "--stream-jpeg needs --stream"},
        {{"--count", "2", "--stream", path("s.mkv"), "--stream-jpeg"},
         2,
         "--stream-jpeg passes a JPEG target's frames through as they arrived, and this target sends gray8 frames"},
        {{"--count", "2", "--stream", ""}, 2, "--stream needs a file's name"},
        {{"--count", "2", "--stream", dir.path()},
         2,
         "is a folder; name a file, a named pipe, or - for standard output"},
        {{"--count", "2", "--stream", good, "--expect", good}, 2, "--stream and --expect name the same file"},
        {QStringList{"--from-raw", path("f.raw"), "--stream", path("s.mkv"), "--output", path("p.png")}, 2,
         "--from-raw cannot go with --stream"},
        // Opened before the port: a name that cannot take it costs no capture.
        {{"--count", "2", "--stream", "/dev/null"}, 1, "the stream cannot go to /dev/null: it is a character device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Each with a port, but --from-raw, which takes none.
        QStringList args = c.args.contains("--from-raw") ? QStringList() : port;
        args << kCamera << c.args;
        const test::RunResult r = test::run(TAVRIN_CAPTURE_PATH, args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("tavrin-no-such-port")) << "the port was never tried: " << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(path("s.mkv")));
}

// A run that streams no frame, because the port is mistyped or every frame
// fails, leaves the stream's name as it found it, and says so in a line
// that names it: an earlier file not a byte changed (the file was opened,
// and checked, before the port), no file where there was none, a named
// pipe still there.
TEST_F(StreamCommandTest, ARunThatStreamsNoFrameLeavesTheStreamsNameAsItFoundIt)
{
    TargetProcess broken(QStringList(kJpegCamera) << "--corrupt-scan"
                                                  << "--fault-every"
                                                  << "1");
    ASSERT_TRUE(broken.ready());
    HeldPipe pipe(path("pipe.mkv"));
    ASSERT_TRUE(pipe.ready());
    QByteArray earlier;
    for (int i = 0; i < 100000; ++i)
        earlier.append(char(i % 251));
    const struct {
        const char* what;
        QStringList args;
        const char* says;  // how the line that says what went wrong begins
    } runs[] = {
        {"a mistyped port",
         {"--port", "/dev/tavrin-no-such-port", "--count", "5"},
         "tavrin-capture: cannot use port /dev/tavrin-no-such-port: "},
        {"every frame broken", {"--port", broken.port, "--count", "3"}, "Series: 3 captures, 0 streamed, 3 failed"},
    };
    enum class Output { EarlierFile, NewFile, NamedPipe, StandardOutput };
    const struct {
        Output output;
        QString name;  // as given to --stream
        QString line;  // said at the end
    } outputs[] = {
        {Output::EarlierFile, path("earlier.mkv"),
         "No frame was streamed; " + path("earlier.mkv") + " was left as it was."},
        {Output::NewFile, path("new.mkv"), "No frame was streamed; " + path("new.mkv") + " was not made."},
        {Output::NamedPipe, pipe.path(), "No frame was streamed to " + pipe.path() + "."},
        {Output::StandardOutput, "-", "No frame was streamed to standard output."},
    };
    for (const auto& run : runs) {
        for (const auto& out : outputs) {
            SCOPED_TRACE(testing::Message() << run.what << ", --stream " << out.name.toStdString());
            if (out.output == Output::EarlierFile) {
                ASSERT_TRUE(test::writeFile(out.name, earlier));
            }
            const test::RunResult r =
                test::run(TAVRIN_CAPTURE_PATH, QStringList(run.args) << kJpegCamera << "--stream" << out.name);
            EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
            EXPECT_TRUE(hasLineLike(r.err, QRegularExpression::escape(run.says) + ".*")) << r.err.toStdString();
            EXPECT_TRUE(hasLine(r.err, out.line)) << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty());
            switch (out.output) {
            case Output::EarlierFile:
                EXPECT_TRUE(test::fileBytes(out.name) == earlier)
                    << "the earlier file, byte for byte: " << test::fileBytes(out.name).size() << " bytes now";
                break;
            case Output::NewFile: EXPECT_FALSE(QFile::exists(out.name)); break;
            case Output::NamedPipe:
                EXPECT_TRUE(std::filesystem::is_fifo(QFile::encodeName(out.name).toStdString()));
                break;
            case Output::StandardOutput: break;
            }
        }
    }
}

// 320 x 240 pixels, the JPEG camera's frame streamed as pixels: larger
// than a pipe holds, so what reached its reader whole is known.
constexpr qsizetype kJpegCameraFrameBytes = 320 * 240 * 3;

// A stream that fails says how many frames reached it whole, in words for
// none and for one as for more.
TEST_F(StreamCommandTest, AStreamThatFailsSaysHowManyFramesReachedItWhole)
{
    TargetProcess target(kJpegCamera);
    ASSERT_TRUE(target.ready());
    // The reader takes so many bytes, then goes away: the stream's head,
    // and so many frames whole, each with its own few bytes before it (well
    // under 1,000 for the head and each frame).
    const struct {
        int frames;
        const char* says;
    } cases[] = {
        {0, "No frame reached standard output whole before the stream failed."},
        {1, "Only 1 frame reached standard output whole before the stream failed."},
        {2, "Only 2 frames reached standard output whole before the stream failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        HeldPipe pipe(path(QStringLiteral("out-%1").arg(c.frames)));
        ASSERT_TRUE(pipe.ready());
        ASSERT_LT(pipe.capacity(), kJpegCameraFrameBytes / 2) << "a pipe that holds a frame would blur the count";
        QProcess capture;
        capture.setStandardOutputFile(pipe.path());
        capture.start(TAVRIN_CAPTURE_PATH, QStringList{"--port", target.port}
                                               << kJpegCamera << QStringList{"--count", "6", "--stream", "-"});
        ASSERT_TRUE(capture.waitForStarted(60000)) << capture.errorString().toStdString();
        const qsizetype taken = c.frames * kJpegCameraFrameBytes + 1000 * (c.frames + 1);
        EXPECT_EQ(pipe.take(taken), taken);
        pipe.close();
        ASSERT_TRUE(capture.waitForFinished(60000));
        const QString said = QString::fromLocal8Bit(capture.readAllStandardError());
        EXPECT_EQ(capture.exitCode(), 1) << said.toStdString();
        EXPECT_TRUE(said.contains("tavrin-capture: the stream to standard output could not be written: the program "
                                  "reading it went away"))
            << said.toStdString();
        EXPECT_TRUE(hasLine(said, c.says)) << said.toStdString();
    }
}

// After Ctrl+C, a reader that takes nothing holds up the end: that is said,
// once, with the frames it waits to take; a second Ctrl+C ends the wait.
TEST_F(StreamCommandTest, AWaitForAReaderThatTakesNothingIsSaidAndASecondCtrlCEndsIt)
{
    TargetProcess target(QStringList(kCamera) << "--paced");
    ASSERT_TRUE(target.ready());
    HeldPipe pipe(path("out"));
    ASSERT_TRUE(pipe.ready());
    QProcess capture;
    capture.setStandardOutputFile(pipe.path());
    capture.setReadChannel(QProcess::StandardError);
    capture.start(TAVRIN_CAPTURE_PATH,
                  QStringList{"--port", target.port} << kCamera << QStringList{"--count", "0", "--stream", "-"});
    QString seen;
    ASSERT_TRUE(test::waitForLine(capture, "Streamed capture 3 to standard output", seen)) << seen.toStdString();
    ::kill(pid_t(capture.processId()), SIGINT);
    const QString waiting = "Waiting for the program reading the stream to standard output to take the last "
                            "(\\d+) frames; Ctrl\\+C again stops waiting\\.";
    ASSERT_TRUE(test::waitForLine(capture, waiting, seen)) << seen.toStdString();
    EXPECT_EQ(capture.state(), QProcess::Running) << "it goes on waiting: " << seen.toStdString();
    ::kill(pid_t(capture.processId()), SIGINT);
    ASSERT_TRUE(capture.waitForFinished(60000)) << seen.toStdString();
    seen += QString::fromLocal8Bit(capture.readAllStandardError());
    EXPECT_EQ(capture.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(capture.exitCode(), 128 + SIGINT) << seen.toStdString();
    EXPECT_EQ(seen.count(kWaitingForReader), 1) << "said once: " << seen.toStdString();
    EXPECT_LT(seen.indexOf("Serial Port Closed."), seen.indexOf(kWaitingForReader))
        << "the port is given back before the wait: " << seen.toStdString();
    // What it waited for is what was left.
    const QString frames = QRegularExpression(waiting).match(seen).captured(1);
    EXPECT_TRUE(hasLine(seen, "tavrin-capture: the stream to standard output was stopped with " + frames +
                                  " frames still waiting for the program reading it"))
        << seen.toStdString();
    EXPECT_TRUE(hasLineLike(seen, "(No frame|Only 1 frame) reached standard output whole before the stream failed\\."))
        << "a pipe of a page holds a frame at most: " << seen.toStdString();
    EXPECT_TRUE(hasLine(seen, "tavrin-capture: interrupted by SIGINT; the port was given back as it was."))
        << seen.toStdString();
}

}  // namespace
}  // namespace tavrin
