// The two programs as a user runs them.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "support/frames.h"

namespace tavrin {
namespace {

struct RunResult {
    int exitCode = -1;
    QString out, err;
};

RunResult run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// tavrin-target as a child process; the first line it prints is its port.
class TargetProcess {
public:
    explicit TargetProcess(const QStringList& args = {})
    {
        process.start(TAVRIN_TARGET_PATH, args);
        if (process.waitForReadyRead(10000))
            port = QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    ~TargetProcess()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
    QProcess process;
    QString port;
};

class ToolsTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(ToolsTest, CapturesTheTestScreenIntoAFile)
{
    TargetProcess target;
    ASSERT_TRUE(target.port.startsWith("/dev/")) << target.port.toStdString();
    const RunResult r = run(TAVRIN_CAPTURE_PATH, {"--port", target.port, "--output", path("screen.png")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Screen capture complete.")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(path("screen.png"))) << "says where the picture went";
    const QImage saved(path("screen.png"));
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB888), test::expectedImage(makeTestScreen()));

    target.process.terminate();
    ASSERT_TRUE(target.process.waitForFinished(5000));
    EXPECT_EQ(target.process.exitCode(), 0);
}

TEST_F(ToolsTest, TheTargetShowsAPictureFileReducedTo256Colours)
{
    QImage picture(100, 50, QImage::Format_RGB32);
    picture.fill(qRgb(200, 30, 90));
    ASSERT_TRUE(picture.save(path("in.png")));
    TargetProcess target({"--image", path("in.png")});
    const RunResult r = run(TAVRIN_CAPTURE_PATH, {"--port", target.port, "--output", path("out.bmp")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage saved(path("out.bmp"));
    EXPECT_EQ(saved.pixel(320, 240), qRgb(200, 30, 90));
    EXPECT_EQ(saved.pixel(320, 10), qRgb(0, 0, 0)) << "letterboxed";
}

TEST_F(ToolsTest, FailuresExitOneAndLeaveTheFileAlone)
{
    TargetProcess silentAfter({"--stop-after", "1000"});
    const struct {
        const char* name;
        QString port;
        QString output;
        QString says;
    } cases[] = {
        {"missing port", "/dev/tavrin-missing", "a.bmp", "does not exist"},
        {"broken answer", silentAfter.port, "b.bmp", "1000 of 307200 screen bytes"},
        {"unknown format", silentAfter.port, "c.xyz", ".xyz"},
    };
    for (const auto& c : cases) {
        QFile f(path(c.output));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
        f.close();
        const RunResult r = run(TAVRIN_CAPTURE_PATH, {"--port", c.port, "--output", path(c.output)});
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_TRUE(r.err.contains(c.says)) << c.name << ": " << r.err.toStdString();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "precious") << c.name;
    }
}

TEST_F(ToolsTest, UsageAndHelp)
{
    const struct {
        const char* program;
        QStringList args;
        int exitCode;
    } cases[] = {
        {TAVRIN_CAPTURE_PATH, {"--help"}, 0},
        {TAVRIN_CAPTURE_PATH, {}, 2},
        {TAVRIN_CAPTURE_PATH, {"--port", "/dev/null"}, 2},
        {TAVRIN_CAPTURE_PATH, {"--port"}, 2},
        {TAVRIN_CAPTURE_PATH, {"--bogus"}, 2},
        {TAVRIN_TARGET_PATH, {"--help"}, 0},
        {TAVRIN_APP_PATH, {"--help"}, 0},
        {TAVRIN_APP_PATH, {"COM1", "COM2"}, 2},
        {TAVRIN_APP_PATH, {"--port"}, 2},
        {TAVRIN_TARGET_PATH, {"--baud", "fast"}, 2},
        {TAVRIN_TARGET_PATH, {"--image", "/no/such/picture.png"}, 1},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.program, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.program << " " << c.args.join(' ').toStdString();
        EXPECT_TRUE((r.out + r.err).contains("usage:", Qt::CaseInsensitive) || c.exitCode == 1) << c.program;
    }
}

}  // namespace
}  // namespace tavrin
