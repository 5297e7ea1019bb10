// Series of captures from the command line: the names they are saved under,
// and the series as a user runs it against the simulated target.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <ctime>

#include "export/safe_file.h"
#include "serial/serial_port.h"
#include "support/frames.h"
#include "support/processes.h"
#include "support/saved_pictures.h"
#include "tools/capture/shot_names.h"

namespace tavrin {
namespace {

using test::run;
using test::RunResult;
using test::TargetProcess;

// The pattern is read once by fromOutput(), then name() writes each number into it. A width is a
// minimum: %03d turns 7 into 007 but leaves 1234 whole, and %% comes out as one percent sign. A
// minus puts the padding on the right as spaces and cancels a zero beside it, so %-03d with 5
// gives 5 and two spaces, as in printf.
TEST(ShotNames, ACounterPatternNamesEachCapture)
{
    const struct {
        const char* pattern;
        int number;
        const char* name;
    } cases[] = {
        {"shot-%03d.png", 7, "shot-007.png"}, {"shot-%03d.png", 1234, "shot-1234.png"}, {"%d.bmp", 12, "12.bmp"},
        {"a%%b-%d.png", 3, "a%b-3.png"},      {"x-%5d.png", 5, "x-    5.png"},          {"x-%-3d.png", 5, "x-5  .png"},
        {"x-%-03d.png", 5, "x-5  .png"},      {"run-%d/shot.png", 2, "run-2/shot.png"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto names = ShotNames::fromOutput(c.pattern, &error);
        // Has to stop the test on failure, because the next line dereferences names.
        ASSERT_TRUE(names) << c.pattern << ": " << error;
        // The current time will do here: with a counter pattern, the expected names hold no part
        // of it.
        EXPECT_EQ(names->name(c.number, std::chrono::system_clock::now()), c.name) << c.pattern;
    }
}

// Each refusal must also give its reason. %%d holds no counter, since %% is a literal percent sign
// and the d after it plain text. %.3d and %ld are refused although printf would take them, and
// shot-%03 ends before its conversion letter.
TEST(ShotNames, OnlyOneDecimalCounterIsAccepted)
{
    const struct {
        const char* pattern;
        // Part of the message only, looked for with find(), so the wording around it can change.
        const char* says;
    } cases[] = {
        {"shot.png", "holds no counter"}, {"%%d.png", "holds no counter"}, {"%d-%03d.png", "more than one"},
        {"%s.png", "a counter is %d"},    {"%x.png", "a counter is %d"},   {"%.3d.png", "a counter is %d"},
        {"%ld.png", "a counter is %d"},   {"shot-%03", "a counter is %d"}, {"%n.png", "a counter is %d"},
        {"%999d.png", "a counter is %d"},
    };
    for (const auto& c : cases) {
        // Fresh for each pattern, so that a message left by the one before cannot satisfy the
        // check.
        std::string error;
        EXPECT_FALSE(ShotNames::fromOutput(c.pattern, &error)) << c.pattern;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.pattern << ": " << error;
    }
}

// The time in a name goes down to the second, so captures within one second ask for the same name.
// A fixed time makes every save here collide with the ones before it.
TEST(ShotNames, AFolderGetsTimestampsAndASuffixWhereANameIsTaken)
{
    QTemporaryDir dir;
    const auto names = ShotNames::fromOutput(dir.path().toStdString(), nullptr);
    ASSERT_TRUE(names);
    std::tm local{};  // 2025-03-14 09:30:05, local time
    // std::tm counts years from 1900 and months from 0, so the 2 below is March.
    local.tm_year = 2025 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 14;
    local.tm_hour = 9;
    local.tm_min = 30;
    local.tm_sec = 5;
    // With -1, mktime() works out itself whether daylight saving time applies; a wrong fixed value
    // would move the hour in the name.
    local.tm_isdst = -1;
    // Built from local time, as the name is written in local time, so the expected digits do not
    // depend on the machine's time zone.
    const ShotNames::Time at = std::chrono::system_clock::from_time_t(std::mktime(&local));
    const std::string first = dir.filePath("tavrin-20250314-093005.png").toStdString();
    const std::vector<std::uint8_t> bytes{'n', 'e', 'w'};
    // The capture number and the time stay fixed while the callback is asked for a name by
    // attempt; only the attempt can lead away from a taken name. The result is the path that was
    // saved to.
    const auto saveAs = [&](int number) {
        return saveNewFileBytes(
            bytes, [&](int attempt) { return names->name(number, at, attempt); }, nullptr);
    };
    // Asked without an attempt, name() gives the plain name with no suffix.
    EXPECT_EQ(names->name(1, at), first);
    EXPECT_EQ(saveAs(1), first);
    EXPECT_EQ(saveAs(2), dir.filePath("tavrin-20250314-093005-2.png").toStdString());
    // A dangling link takes a name too: saving would follow it.
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dir.filePath("tavrin-20250314-093005-3.png")));
    // The plain name, -2 and the link at -3 are taken, so the save lands on -4. This also shows
    // that the suffix is not the capture number, which is 3 here.
    EXPECT_EQ(saveAs(3), dir.filePath("tavrin-20250314-093005-4.png").toStdString());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere"))) << "the link was not followed";
}

// GoogleTest builds a new fixture for each test, so tests never see each other's files. Cases
// looped over inside one test do share the folder and have to empty it themselves.
class SeriesTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // Hidden files are listed too, so a leftover temporary file with a leading dot would upset the
    // expected lists. The order by name lets callers compare entry by entry.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    QTemporaryDir dir;
};

struct SeriesCase {
    const char* name;
    QStringList target;   // tavrin-target's options
    QStringList capture;  // besides --port; "DIR/" stands for the test's folder
    // In these cases 0 means that every capture was saved and 1 that at least one failed, even if
    // later ones succeeded.
    int exitCode;
    QStringList files;  // saved, in name order; a pattern when it starts with '^'
    const char* says;
};

TEST_F(SeriesTest, RunsAsAskedAndSaysHowItWent)
{
    const SeriesCase cases[] = {
        {"count and counter",
         {},
         {"--count", "3", "--output", "DIR/shot-%03d.png"},
         0,
         {"shot-001.png", "shot-002.png", "shot-003.png"},
         "Series: 3 captures, 3 saved, 0 failed."},
        {"timestamps in a folder",
         {},
         {"--count", "2", "--output", "DIR/"},
         0,
         {"^tavrin-\\d{8}-\\d{6}(-2)?\\.png$", "^tavrin-\\d{8}-\\d{6}(-2)?\\.png$"},
         "2 saved"},
        {"a failure in the middle",
         {"--fault-only", "2", "--stop-after", "1000"},
         {"--count", "3", "--output", "DIR/s-%d.bmp"},
         1,
         {"s-1.bmp", "s-3.bmp"},
         "Series: 3 captures, 2 saved, 1 failed (2)."},
        {"stop on error",
         {"--fault-only", "2", "--stop-after", "1000"},
         {"--count", "3", "--stop-on-error", "--output", "DIR/s-%d.bmp"},
         1,
         {"s-1.bmp"},
         "--stop-on-error: the series ends at capture 2."},
        {"the port hangs up",
         {"--fault-only", "2", "--hang-up-after", "100"},
         {"--count", "5", "--output", "DIR/s-%d.png"},
         1,
         {"s-1.png"},
         "The port is gone, so the series ends."},
        {"indexed",
         {},
         {"--count", "2", "--indexed", "--output", "DIR/i-%02d.bmp"},
         0,
         {"i-01.bmp", "i-02.bmp"},
         "2 saved"},
    };
    // One picture serves all cases, the indexed ones too, because saved files are compared by the
    // colours of their pixels.
    const Frame expected = test::expectedImage(makeTestScreen());
    for (const SeriesCase& c : cases) {
        // This removes the folder itself along with its contents, hence the mkpath() after it.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        TargetProcess target(c.target);
        ASSERT_TRUE(target.ready()) << c.name;
        QStringList args{"--port", target.port};
        // mid(3) drops DIR but keeps the slash, so DIR/s-%d.bmp becomes the folder's path followed
        // by /s-%d.bmp, and a bare DIR/ keeps its trailing slash.
        for (const QString& a : c.capture)
            args << (a.startsWith("DIR/") ? dir.path() + a.mid(3) : a);
        const RunResult r = run(TAVRIN_CAPTURE_PATH, args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << c.name << "\n" << r.err.toStdString();
        const QStringList saved = files();
        // Must stop the test on a mismatch: the loop below uses one index for both lists and could
        // run past the end of c.files.
        ASSERT_EQ(saved.size(), c.files.size()) << c.name << ": " << saved.join(' ').toStdString();
        for (qsizetype i = 0; i < saved.size(); ++i) {
            // Timestamped names cannot be known beforehand. Two captures may or may not fall in
            // the same second, so -2 is optional in both patterns, and either file may come first.
            if (c.files[i].startsWith('^')) {
                EXPECT_TRUE(QRegularExpression(c.files[i]).match(saved[i]).hasMatch()) << saved[i].toStdString();
            } else {
                EXPECT_EQ(saved[i], c.files[i]) << c.name;
            }
            const std::string picture = path(saved[i]).toStdString();
            EXPECT_TRUE(samePixels(test::savedPicture(picture), expected)) << c.name << " " << picture;
            // Checked both ways: with --indexed the file must be indexed, and without it must not
            // be.
            EXPECT_EQ(test::savedIndexed(picture), args.contains("--indexed")) << c.name << " " << picture;
        }
    }
}

// Two series into one folder at once, their captures in the same seconds:
// every picture gets a name of its own, none replaces another.
TEST_F(SeriesTest, TwoSeriesInOneFolderNeverShareAName)
{
    // Whether two saves meet on one name depends on timing, so a single round could pass by luck.
    for (int round = 0; round < 3; ++round) {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        // A target for each program, so that they compete for names in the folder and not for a
        // port.
        TargetProcess a, b;
        ASSERT_TRUE(a.ready());
        ASSERT_TRUE(b.ready());
        QProcess first, second;
        first.start(TAVRIN_CAPTURE_PATH, {"--port", a.port, "--count", "8", "--output", dir.path() + "/"});
        second.start(TAVRIN_CAPTURE_PATH, {"--port", b.port, "--count", "8", "--output", dir.path() + "/"});
        ASSERT_TRUE(first.waitForFinished(60000) && second.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(first.readAllStandardError() + second.readAllStandardError());
        EXPECT_EQ(first.exitCode(), 0) << err.toStdString();
        EXPECT_EQ(second.exitCode(), 0) << err.toStdString();
        // Two series of 8 make 16 reports. The count of files below has to match: had one picture
        // replaced another, there would still be 16 reports but only 15 files. MultilineOption
        // lets ^ and $ match at each line of the joined output.
        EXPECT_EQ(err.count(QRegularExpression("^Saved capture \\d+ to .*$", QRegularExpression::MultilineOption)), 16);
        EXPECT_EQ(files().size(), 16) << files().join(' ').toStdString();
    }
}

// From one start to the next: two captures a second apart take at least a
// second, however fast the target answers.
TEST_F(SeriesTest, TheIntervalRunsFromStartToStart)
{
    TargetProcess target;
    ASSERT_TRUE(target.ready());
    QElapsedTimer clock;
    // Started once the target is ready, so that its start-up time cannot make up the second being
    // measured.
    clock.start();
    const RunResult r = run(TAVRIN_CAPTURE_PATH,
                            {"--port", target.port, "--count", "2", "--interval", "1", "--output", path("t-%d.png")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Two captures have one interval between their starts, hence 1000 ms. There is no upper bound,
    // as a busy machine may take longer.
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_EQ(files(), (QStringList{"t-1.png", "t-2.png"}));
}

// Ctrl+C in the middle of a capture: the series ends, the port is given
// back, the pictures saved so far stay, and nothing partial is written.
TEST_F(SeriesTest, AnInterruptEndsTheSeriesWithNothingPartial)
{
    // Three seconds a capture: the signal falls inside the second however
    // busy the machine is.
    TargetProcess target({"--baud", "1000000"});
    ASSERT_TRUE(target.ready());
    QProcess capture;
    // Merged, so that waitForLine() and the later readAll() see both streams through one channel.
    capture.setProcessChannelMode(QProcess::MergedChannels);
    // A count of 0 sets no last capture, so the series is still running when the signal arrives.
    capture.start(TAVRIN_CAPTURE_PATH, {"--port", target.port, "--count", "0", "--output", path("shot-%03d.png")});
    QString err;
    if (!test::waitForLine(capture, "Saved capture 1 to .*", err))
        capture.kill();
    ASSERT_TRUE(err.contains("Saved capture 1 to ")) << err.toStdString();
    // Into the second capture's transfer.
    capture.waitForFinished(300);
    ::kill(pid_t(capture.processId()), SIGINT);
    ASSERT_TRUE(capture.waitForFinished(10000));
    err += QString::fromLocal8Bit(capture.readAll());
    // The shell's convention for a signal: SIGINT is 2, so the program exits with 130.
    EXPECT_EQ(capture.exitCode(), 128 + SIGINT) << err.toStdString();
    EXPECT_TRUE(err.contains("interrupted by SIGINT; the port was given back")) << err.toStdString();
    // files() lists hidden files as well, so this rules out both a shot-002.png and a leftover
    // temporary file.
    EXPECT_EQ(files(), QStringList{"shot-001.png"});
    const Frame first = test::savedPicture(path("shot-001.png").toStdString());
    EXPECT_EQ(first.width, 640);
    EXPECT_EQ(first.height, 480);
    // Given back: another program may open it at once.
    SerialPort again;
    const PortError opened = again.open(target.port.toStdString());
    EXPECT_TRUE(opened.ok()) << opened.describe();
}

TEST_F(SeriesTest, BadCombinationsAreUsageErrors)
{
    // Some rows sit just past a limit. 2147483648 is one more than a 32-bit int holds; the width
    // 4294967299 is 2^32 + 3 and would pass as 3 if cut to 32 bits; 300 letters and .png make 304
    // bytes, where Linux file systems commonly allow 255.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--count", "-1", "--output", "s-%d.png"}, "--count needs a whole number"},
        {{"--count", "two", "--output", "s-%d.png"}, "--count needs a whole number"},
        {{"--count", "2", "--output", "s.png"}, "holds no counter"},
        {{"--count", "2", "--output", "s-%d-%d.png"}, "more than one counter"},
        {{"--count", "2", "--output", "s-%s.png"}, "a counter is %d"},
        {{"--count", "2", "--output", "s-%d.xyz"}, "Tavrin does not save pictures as \".xyz\""},
        {{"--count", "2", "--indexed", "--output", "s-%d.jpg"}, "--indexed saves .png or .bmp"},
        {{"--count", "2", "--check", "--output", "s-%d.png"}, "--count cannot go with --check"},
        {{"--count", "2", "--raw", "r.raw", "--output", "s-%d.png"}, "--count cannot go with --raw"},
        {{"--count", "2", "--partial", "p.png", "--output", "s-%d.png"}, "--count cannot go with --partial"},
        {{"--interval", "1", "--output", "s.png"}, "--interval needs --count"},
        {{"--count", "2", "--interval", "-1", "--output", "s-%d.png"}, "--interval needs a number"},
        {{"--stop-on-error", "--output", "s.png"}, "--stop-on-error needs --count"},
        {{"--json", "--output", "s.png"}, "--json needs --check"},
        {{"--indexed", "--output", "s.gif"}, "--indexed saves .png or .bmp"},
        {{"--from-raw", "f.raw"}, "--from-raw needs --output"},
        {{"--from-raw", "f.raw", "--check", "--output", "s.png"}, "--from-raw cannot go with --check"},
        // Every number finite and in range, the range said.
        {{"--timeout", "nan", "--output", "s.png"},
         "--timeout needs a number of seconds from 0.1 to 86400, not \"nan\""},
        {{"--timeout", "1e-9", "--output", "s.png"}, "from 0.1 to 86400"},
        {{"--silence", "inf", "--output", "s.png"}, "--silence needs a number of seconds from 0.05 to 3600"},
        {{"--count", "2", "--interval", "nan", "--output", "s-%d.png"}, "from 0 to 86400, not \"nan\""},
        {{"--count", "2", "--interval", "86401", "--output", "s-%d.png"}, "from 0 to 86400"},
        {{"--count", "2147483648", "--output", "s-%d.png"}, "from 0 to 2147483647"},
        {{"--count", "2", "--output", "s-%4294967299d.png"}, "a width of up to 9"},
        {{"--count", "2", "--output", "l-%03d"}, "\"l-%03d\" has no extension"},
        // Names: too long, no picture format that keeps the picture, no file.
        {{"--output", QString(300, u'a') + ".png"}, "File name too long"},
        {{"--output", "s.ico"}, "Tavrin does not save pictures as \".ico\""},
        {{"--output", "s.pbm"}, "Tavrin does not save pictures as \".pbm\""},
        {{"--partial", "/dev/null", "--output", "s.png"}, "it is a character device"},
        {{"--raw", "/dev/null", "--output", "s.png"}, "it is a character device"},
        {{"--output", "/no/such/folder/s.png"}, "No such file or directory"},
        // Two outputs that are one file.
        {{"--output", "s.bmp", "--raw", "s.bmp"}, "--output and --raw name the same file"},
        {{"--output", "k.png", "--partial", "k.png"}, "--output and --partial name the same file"},
        {{"--output", "o.png", "--partial", "x.png", "--raw", "x.png"}, "--partial and --raw name the same file"},
        {{"--output", "./s.bmp", "--raw", "s.bmp"}, "--output and --raw name the same file"},
    };
    for (const auto& c : cases) {
        QStringList args = c.args;
        // --from-raw and --port exclude each other, so adding a port to those rows would bring up
        // a different complaint from the one expected. For the others /dev/null is enough, as they
        // must be refused for their arguments.
        if (!args.contains("--from-raw"))
            args << "--port"
                 << "/dev/null";
        const RunResult r = run(TAVRIN_CAPTURE_PATH, args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << args.join(' ').toStdString() << "\n"
                                                               << r.err.left(300).toStdString();
        EXPECT_TRUE(r.err.contains("Usage:")) << args.join(' ').toStdString();
    }
    // Through a link, as much as by name.
    ASSERT_TRUE(QFile::link(path("s.bmp"), path("link.raw")));
    // Neither output exists yet and the link dangles, so the clash has to be found from where the
    // link leads, not by comparing two existing files.
    const RunResult linked =
        run(TAVRIN_CAPTURE_PATH, {"--port", "/dev/null", "--output", path("s.bmp"), "--raw", path("link.raw")});
    EXPECT_EQ(linked.exitCode, 2);
    EXPECT_TRUE(linked.err.contains("--output and --raw name the same file")) << linked.err.toStdString();
    // From --from-raw, a port is refused too.
    const RunResult r = run(TAVRIN_CAPTURE_PATH, {"--from-raw", "f.raw", "--port", "/dev/null", "--output", "s.png"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("--from-raw cannot go with --port")) << r.err.toStdString();
}

// Without --count, the output name is a name, percent signs and all.
TEST_F(SeriesTest, WithoutACountOneCaptureKeepsTheNameAsGiven)
{
    TargetProcess target;
    ASSERT_TRUE(target.ready());
    const RunResult r = run(TAVRIN_CAPTURE_PATH, {"--port", target.port, "--output", path("shot-%03d.png")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The same text names shot-001.png and so on in a series; here it must reach the disk
    // unchanged.
    EXPECT_EQ(files(), QStringList{"shot-%03d.png"});
    // The summary of a series must not appear for a single capture.
    EXPECT_FALSE(r.err.contains("Series")) << r.err.toStdString();
}

}  // namespace
}  // namespace tavrin
