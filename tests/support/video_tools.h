// The video tools a user reads a stream with (ffmpeg, ffprobe,
// gst-launch-1.0), run as child processes with the stream on their
// standard input, as from a pipe. Each is found when the tests are built;
// a test that needs one that is missing skips, naming its package.
//
//   TAVRIN_NEED_TOOL(kFfmpeg);
//   const test::ToolRun r = test::runTool(kFfmpeg, {"-i", "-", ...}, streamBytes);
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tavrin::test {

struct VideoTool {
    const char* path;  // empty when the tool was not found
    const char* name;
    const char* package;  // the Debian package that has it
};

inline constexpr VideoTool kFfmpeg{TAVRIN_FFMPEG_PATH, "ffmpeg", "ffmpeg"};
inline constexpr VideoTool kFfprobe{TAVRIN_FFPROBE_PATH, "ffprobe", "ffmpeg"};
inline constexpr VideoTool kGstLaunch{TAVRIN_GST_LAUNCH_PATH, "gst-launch-1.0",
                                      "gstreamer1.0-tools and gstreamer1.0-plugins-good"};

// Skips the test when `tool` is not installed.
#define TAVRIN_NEED_TOOL(tool)                                                                                         \
    do {                                                                                                               \
        if (*(tool).path == '\0')                                                                                      \
            GTEST_SKIP() << (tool).name << " is not installed (Debian package " << (tool).package << ")";              \
    } while (0)

struct ToolRun {
    int exitCode = -1;  // -1: it crashed or did not finish
    QByteArray out;
    QString err;
};

// Runs `tool` with `input` on its standard input (closed after it).
inline ToolRun runTool(const VideoTool& tool, const QStringList& args, const QByteArray& input = {},
                       int timeoutMs = 60000)
{
    QProcess p;
    p.start(QString::fromUtf8(tool.path), args);
    if (!p.waitForStarted(timeoutMs))
        return {-1, {}, QStringLiteral("%1 did not start: %2").arg(tool.name, p.errorString())};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// What ffprobe says of the stream's first video track, counting its frames
// by decoding them: codec_name, width, height, pix_fmt, nb_read_frames, ...
// Empty, with ffprobe's words under "error", when it could not read it.
inline std::map<std::string, std::string> probeStream(const QByteArray& stream)
{
    const ToolRun r = runTool(kFfprobe,
                              {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                               "stream=codec_name,width,height,pix_fmt,nb_read_frames,time_base", "-of",
                               "default=noprint_wrappers=1", "-i", "-"},
                              stream);
    std::map<std::string, std::string> found;
    if (r.exitCode != 0) {
        found["error"] = r.err.toStdString();
        return found;
    }
    for (const QByteArray& line : r.out.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            found[line.left(eq).toStdString()] = line.mid(eq + 1).trimmed().toStdString();
    }
    return found;
}

// Every frame ffmpeg decodes from the stream, as 24-bit RGB rows, one after
// another with no padding; each frame as it was, none repeated or dropped.
inline ToolRun decodeRgb(const QByteArray& stream)
{
    return runTool(kFfmpeg,
                   {"-v", "error", "-i", "-", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                   stream);
}

}  // namespace tavrin::test
