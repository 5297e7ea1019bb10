// The two programs as a user runs them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "base/frame.h"
#include "base/strings.h"
#include "export/image_export.h"
#include "link/profile_file.h"
#include "support/frames.h"
#include "support/processes.h"
#include "support/saved_pictures.h"
#include "tools/common/option_parser.h"

namespace tavrin {
namespace {

using test::run;
using test::RunResult;
using test::TargetProcess;

// Runs the capture program, the simulated target and the window program as child processes, and
// judges them by exit status, printed words and the files they leave. In the usual path a
// TargetProcess starts and prints its port, the test asserts ready() before using that port, run()
// hands it to the capture, and the result is read back as a picture or as raw bytes. The fixture
// gives each test a temporary folder of its own, so file names can repeat between tests. The
// OptionParser tests start no process and call the parser directly. ttyState() and sameSettings()
// work as a pair around a capture, to show that the port was given back as it was found.
class ToolsTest : public ::testing::Test {
protected:
    // `name` has to be relative. Nothing checks that the file or its folder exists, so a test can
    // also name an output yet to be made, or one in a folder that is missing on purpose.
    QString path(const QString& name) const { return dir.filePath(name); }
    // googletest builds a new fixture object for each test, so the folder starts empty and goes,
    // with its contents, when that object is destroyed.
    QTemporaryDir dir;
};

// The plain case from end to end: a target started without options shows the test screen, and the
// saved PNG must equal the expected image pixel for pixel, not just in size.
TEST_F(ToolsTest, CapturesTheTestScreenIntoAFile)
{
    TargetProcess target;
    ASSERT_TRUE(target.ready());
    const RunResult r = run(TAVRIN_CAPTURE_PATH, {"--port", target.port, "--output", path("screen.png")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Screen capture complete.")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(path("screen.png"))) << "says where the picture went";
    EXPECT_TRUE(
        samePixels(test::savedPicture(path("screen.png").toStdString()), test::expectedImage(makeTestScreen())));

    // The destructor of TargetProcess would stop the target too, but it looks at no status.
    // Stopping it here shows that SIGTERM ends it in good order: had the signal killed it,
    // QProcess would give the signal's number as the exit code, not 0.
    target.process.terminate();
    ASSERT_TRUE(target.process.waitForFinished(5000));
    EXPECT_EQ(target.process.exitCode(), 0);
}

// A capture that failed on the line is tried again, as often as asked, and
// says so; a failure the line did not cause, never.
TEST_F(ToolsTest, RetriesTryAgainAfterAFailureOnTheLineAndSaySo)
{
    // The tries follow from the options. One fault and one retry make 2 tries. A fault each time
    // with two retries makes 1 + 2 = 3 tries and still fails. In the series the first picture
    // needs 1 try and the second 2, which makes 3 with status 0.
    const struct {
        const char* name;
        QStringList target;
        QStringList capture;
        int exitCode;
        int tries;  // "Capturing" lines
    } cases[] = {
        {"fails once, one retry", {"--stop-after", "1000", "--fault-only", "1"}, {"--retries", "1"}, 0, 2},
        {"fails once, no retry", {"--stop-after", "1000", "--fault-only", "1"}, {}, 1, 1},
        {"fails every time", {"--stop-after", "1000"}, {"--retries", "2"}, 1, 3},
        {"a series, one failing once", {"--stop-after", "1000", "--fault-only", "2"},
         {"--retries", "1", "--count", "2", "--output", "SHOTS"}, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh target, so the answers counted for --fault-only in one case
        // cannot shift the fault in the next.
        TargetProcess target(c.target);
        ASSERT_TRUE(target.ready());
        QStringList args{"--port", target.port, "--silence", "0.5"};
        args << c.capture;
        // SHOTS is a placeholder in the table for a path in this test's folder. It is replaced
        // wherever it occurs inside an argument, so no other argument may contain that word.
        args.replaceInStrings("SHOTS", path("shot-%d.png"));
        // The series case brings its own --output, with a number in the name; the others share one
        // file name, as each saves at most one picture.
        if (!c.capture.contains("--output"))
            args << "--output" << path("screen.png");
        const RunResult r = run(TAVRIN_CAPTURE_PATH, args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_EQ(r.err.count("Capturing VGA Screen"), c.tries) << r.err.toStdString();
        // The first try for each picture is no retry, so the pictures are taken off the tries: 3 -
        // 1 = 2 for "fails every time", 3 - 2 = 1 for the series. The 2 is tied to the "--count",
        // "2" in the table and has to change with it.
        EXPECT_EQ(r.err.count("Trying again ("), c.tries - (c.capture.contains("--count") ? 2 : 1))
            << r.err.toStdString();
    }
    // Bad usage is never tried again.
    const RunResult bad = run(TAVRIN_CAPTURE_PATH, {"--retries", "2", "--check", "--port", "/dev/null"});
    // Status 2 means the command line was wrong, and 1 that the work itself failed; the cases
    // above expect 1 when the retries run out.
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains("--retries cannot go with --check")) << bad.err.toStdString();
}

// Quiet: a capture that went well prints nothing; one that failed, why.
TEST_F(ToolsTest, QuietPrintsOnlyWhatWentWrong)
{
    TargetProcess good;
    ASSERT_TRUE(good.ready());
    const RunResult saved = run(TAVRIN_CAPTURE_PATH, {"--quiet", "--port", good.port, "--output", path("q.png")});
    EXPECT_EQ(saved.exitCode, 0) << saved.err.toStdString();
    // Compared with the empty string rather than searched for known messages, so a new message
    // that ignores --quiet fails here as well.
    EXPECT_EQ(saved.err, "") << "nothing at all";
    EXPECT_TRUE(QFile::exists(path("q.png")));

    TargetProcess bad({"--stop-after", "1000"});
    ASSERT_TRUE(bad.ready());
    const RunResult failed =
        run(TAVRIN_CAPTURE_PATH, {"-q", "--silence", "0.5", "--port", bad.port, "--output", path("r.png")});
    EXPECT_EQ(failed.exitCode, 1);
    // Trimmed first, because the newline after the last message would otherwise give split() an
    // empty third line.
    const QStringList lines = failed.err.trimmed().split('\n');
    // An assertion that ends the test, since both lines are indexed below.
    ASSERT_EQ(lines.size(), 2) << failed.err.toStdString();
    // 307200 is 640 x 480, one byte for each pixel of the screen.
    EXPECT_TRUE(lines[0].startsWith("Capture stopped: 1000 of 307200 screen bytes arrived")) << failed.err.toStdString();
    EXPECT_TRUE(lines[1].contains("r.png was not written")) << failed.err.toStdString();
}

// The options that worked, kept as a profile file that reads back as the
// same target, found by its name in the profiles folder.
TEST_F(ToolsTest, SaveProfileKeepsTheTargetTheOptionsDescribe)
{
    const QString file = path("board.ini");
    // No port and no output are given: saving a profile is a complete job by itself and must end
    // with status 0.
    const RunResult r = run(TAVRIN_CAPTURE_PATH, {"--profile", "lcd-320x240-rgb565", "--size", "320x200",
                                                  "--sync", "\"RG\"", "--save-profile", file});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("--profile board")) << r.err.toStdString();
    std::string error;
    const std::optional<TargetProfile> kept = readProfileFile(file.toStdString(), &error);
    ASSERT_TRUE(kept) << error;
    // The expected profile is the built-in one with just the fields changed that the options
    // touch: --size 320x200 alters the height from 240 and leaves the width, and the quoted sync
    // text becomes its two bytes. The name comes from the file name without its extension.
    TargetProfile want = *findProfile("lcd-320x240-rgb565", &error);
    want.name = "board";
    want.height = 200;
    want.sync = {'R', 'G'};
    EXPECT_EQ(*kept, want);
    // A capture goes on after it, with the same target.
    TargetProcess target({"--profile", file});
    ASSERT_TRUE(target.ready());
    const RunResult both = run(TAVRIN_CAPTURE_PATH, {"--profile", file, "--save-profile", path("again.ini"), "--port",
                                                     target.port, "--output", path("lcd.png")});
    EXPECT_EQ(both.exitCode, 0) << both.err.toStdString();
    // Reading a profile and saving it again must give the same bytes. The name line is the one
    // difference allowed, because it follows the file name, so it is put back before the
    // comparison.
    EXPECT_EQ(test::fileBytes(path("again.ini")).replace("name = again", "name = board"), test::fileBytes(file));
    EXPECT_EQ(test::savedPicture(path("lcd.png").toStdString()).width, 320);
    // Another output of the same run, or a name no profile can have, is
    // refused before anything is written.
    QFile precious(path("kept.png"));
    // The file exists with known content beforehand, so a run that wrote first and refused
    // afterwards would show.
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.write("precious");
    precious.close();
    // The first two reuse the profile's path for --output and for --raw. The third leaves an empty
    // name before the extension, and the fourth has a line break and brackets in its name,
    // characters that carry structure in an INI file.
    for (const QStringList& args : {QStringList{"--save-profile", path("kept.png"), "--port", "/dev/null", "--output",
                                                path("kept.png")},
                                    QStringList{"--save-profile", path("kept.png"), "--port", "/dev/null", "--raw",
                                                path("kept.png"), "--output", path("x.png")},
                                    QStringList{"--save-profile", path(".ini")},
                                    QStringList{"--save-profile", path("a\n[x].ini")}}) {
        const RunResult refused = run(TAVRIN_CAPTURE_PATH, args);
        EXPECT_EQ(refused.exitCode, 2) << args.join(' ').toStdString() << "\n" << refused.err.toStdString();
    }
    EXPECT_EQ(test::fileBytes(path("kept.png")), "precious");
    EXPECT_FALSE(QFile::exists(path(".ini")));
    // A file that cannot be written is an error, and nothing is captured.
    const RunResult unwritable = run(TAVRIN_CAPTURE_PATH, {"--save-profile", path("no/such/folder/x.ini")});
    // Status 1, not 2: the command line is in order and it is the writing that fails.
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(unwritable.err.contains("x.ini")) << unwritable.err.toStdString();
}

// The simulated target's pseudo-terminal is listed while it serves, beside
// the real ports, and no more once it has stopped.
TEST_F(ToolsTest, TheListNamesTheSimulatedTargetsWhileTheyServe)
{
    // Child processes inherit this process's environment, so setting the variable here steers both
    // the target and the capture to a folder of the test's own. Targets that happen to run
    // elsewhere under the user's real runtime folder then cannot get into the list.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(QDir().mkpath(path("run")));
    // The XDG specification requires that a runtime folder be accessible to its owner alone, mode
    // 0700.
    ASSERT_TRUE(QFile::setPermissions(path("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", path("run").toLocal8Bit());
    // Parsing runs with exceptions turned off: output that is not JSON gives a discarded value,
    // which the is_array() check below reports as an ordinary failure. The status check has to be
    // an EXPECT, since googletest's ASSERT macros cannot be used in a function that returns a
    // value.
    auto listed = [] {
        const RunResult r = run(TAVRIN_CAPTURE_PATH, {"--list", "--json", "--with-simulated"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return nlohmann::json::parse(r.out.toStdString(), nullptr, false);
    };
    {
        TargetProcess target({"--profile", "lcd-320x240-rgb565"});
        ASSERT_TRUE(target.ready());
        const nlohmann::json ports = listed();
        ASSERT_TRUE(ports.is_array()) << "one JSON array";
        ASSERT_FALSE(ports.empty());
        // The simulated target comes first, ahead of whatever real ports the machine has. The
        // whole object is compared, so an extra key fails as surely as a wrong value.
        EXPECT_EQ(ports[0], (nlohmann::json{{"device", target.port.toStdString()},
                                            {"kind", "simulated"},
                                            {"pid", target.process.processId()},
                                            {"profile", "lcd-320x240-rgb565"}}));
        const RunResult text = run(TAVRIN_CAPTURE_PATH, {"--list", "--with-simulated"});
        EXPECT_TRUE(text.out.startsWith(target.port + "  simulated target (lcd-320x240-rgb565)")) << text.out.toStdString();
        const RunResult plain = run(TAVRIN_CAPTURE_PATH, {"--list"});
        EXPECT_FALSE(plain.out.contains("simulated")) << "only when asked";
        target.process.terminate();
        // The target must be gone before the list is read again; without the wait the next listing
        // could still find it serving.
        ASSERT_TRUE(target.process.waitForFinished(30000));
    }
    for (const auto& p : listed())
        EXPECT_NE(p["kind"], "simulated") << p.dump() << ": listed after it stopped";
    // A notice of a process that is no simulated target, or naming what is
    // no pseudo-terminal of its own, is passed over.
    for (const auto& [pid, device] : {std::pair<QString, QByteArray>{"1", "/dev/pts/0\nvga\n"},
                                      {QString::number(::getpid()), "/dev/pts/../ttyS0\nvga\n"},
                                      {QString::number(::getpid()), "/dev/pts/ptmx\nvga\n"}}) {
        // A notice is a file named after a process ID, with the device on its first line and the
        // profile on its second. The test itself made only "run", so the folders below it come
        // from the programs run above. Truncate matters because the last two cases share this
        // process's ID and so the same file.
        QFile forged(path("run/tavrin/targets/") + pid);
        ASSERT_TRUE(forged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        forged.write(device);
        forged.close();
        for (const auto& p : listed())
            EXPECT_NE(p["kind"], "simulated") << p.dump() << ": a forged notice listed";
    }
    qputenv("XDG_RUNTIME_DIR", saved);
}

// The picture goes the whole way round: saved as PNG, shown by the target, captured as BMP and
// read back. One flat colour plus the black around it fits easily in 256 colours, so the colour
// must come back exactly.
TEST_F(ToolsTest, TheTargetShowsAPictureFileReducedTo256Colours)
{
    // The picture is 2:1 while the screen is 4:3. Stretched to the full 640 columns it takes 320
    // rows and leaves (480 - 320) / 2 = 80 rows above and below, so row 10 lies in the border and
    // row 240 in the picture.
    Frame picture(100, 50);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.setPixel(x, y, {200, 30, 90});
    std::string error;
    ASSERT_TRUE(saveScreenImage(picture, path("in.png").toStdString(), &error)) << error;
    TargetProcess target({"--image", path("in.png")});
    ASSERT_TRUE(target.ready());
    const RunResult r = run(TAVRIN_CAPTURE_PATH, {"--port", target.port, "--output", path("out.bmp")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const Frame saved = test::savedPicture(path("out.bmp").toStdString());
    // The size is asserted before the pixels are read, so the coordinates below are known to lie
    // inside the frame.
    ASSERT_EQ(saved.width, 640);
    ASSERT_EQ(saved.height, 480);
    EXPECT_EQ(saved.pixel(320, 240), (Rgb{200, 30, 90}));
    EXPECT_EQ(saved.pixel(320, 10), (Rgb{0, 0, 0})) << "letterboxed";
}

// Whatever goes wrong, at the port, on the line or in the output's name, a file already there
// under that name keeps its content.
TEST_F(ToolsTest, FailuresExitOneAndLeaveTheFileAlone)
{
    // One target serves the whole table. It stops after 1000 bytes each time, as no --fault-only
    // limits the fault to one answer.
    TargetProcess silentAfter({"--stop-after", "1000"});
    ASSERT_TRUE(silentAfter.ready());
    const struct {
        const char* name;
        QString port;
        QString output;
        QString says;
        int exitCode;
    } cases[] = {
        {"missing port", "/dev/tavrin-missing", "a.bmp", "does not exist", 1},
        {"broken answer", silentAfter.port, "b.bmp", "1000 of 307200 screen bytes", 1},
        // Names that cannot become a picture are bad usage, refused before
        // the port is opened.
        {"unknown format", silentAfter.port, "c.xyz", ".xyz", 2},
        {"no extension", silentAfter.port, "plain", "has no extension", 2},
    };
    for (const auto& c : cases) {
        // The same QFile writes the old content and later reads it back, so it has to be closed in
        // between; that also puts the bytes on disk before the capture runs.
        QFile f(path(c.output));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
        f.close();
        const RunResult r = run(TAVRIN_CAPTURE_PATH, {"--port", c.port, "--output", path(c.output)});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_TRUE(r.err.contains(c.says)) << c.name << ": " << r.err.toStdString();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "precious") << c.name;
    }
}

// All three programs share their exit statuses: 0 for help, 2 for a command line that cannot be
// used, and 1 for one that is well formed but names a picture that is not there.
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
        {TAVRIN_CAPTURE_PATH, {"--port", "/dev/null", "--output", "/tmp/"}, 2},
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
        // Either stream will do, and so will either capitalisation. Status 1 is exempt, because a
        // missing picture is no mistake in how the program was called.
        EXPECT_TRUE((r.out + r.err).contains("usage:", Qt::CaseInsensitive) || c.exitCode == 1) << c.program;
        if (c.exitCode == 2) {
            // The error and where to look; the help would scroll it away.
            // (Qt's own note on a missing XDG_RUNTIME_DIR aside.)
            QStringList lines = r.err.trimmed().split('\n');
            // Qt's notes are taken out before counting, so the exact count of two does not depend
            // on the environment the tests run in.
            lines.removeIf([](const QString& l) { return l.startsWith("QStandardPaths: "); });
            EXPECT_EQ(lines.size(), 2) << c.program << " " << c.args.join(' ').toStdString() << ":\n"
                                       << r.err.toStdString();
            EXPECT_TRUE(lines.last().contains(" --help lists every option")) << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << "nothing on standard output";
        }
    }
}

// Without a display the window says a usage error as everywhere else, not
// Qt's words on the missing display (which aborted it).
TEST_F(ToolsTest, TheWindowSaysBadUsageWithoutADisplay)
{
    for (const QStringList& args : {QStringList{"--bogus"}, QStringList{"--size", "9x"}, QStringList{"COM1", "COM2"}}) {
        QProcess p;
        // A copy of the environment is changed, so only the child loses its display.
        // QT_QPA_PLATFORM has to go too: a test run that sets it to "offscreen" would let Qt start
        // without any display and hide the case.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        p.setProcessEnvironment(env);
        p.start(TAVRIN_APP_PATH, args);
        // Also catches a program that accepts the arguments and goes on running instead of
        // exiting.
        ASSERT_TRUE(p.waitForFinished(60000)) << args.join(' ').toStdString();
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        // An abort inside Qt ends the process by a signal, which QProcess reports as a crash, so
        // this tells a refusal from an abort.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString() << ": " << err.toStdString();
        EXPECT_TRUE(err.contains("tavrin --help lists every option")) << err.toStdString();
    }
}

// The command line as people write it, and only whole option names:
// getopt_long by itself would take "--out" for --output.
TEST(OptionParser, TakesWholeNamesOnlyAndSaysWhatIsWrong)
{
    // Each entry gives the short name (0 for none), the long name, the word for its value (empty
    // for an option that takes none) and the help text. "port" and "partial" begin alike, so
    // shortened names are tried against both an ambiguous and a unique beginning.
    const std::vector<OptionSpec> options = {
        {'p', "port", "PORT", "The port."},
        {'o', "output", "FILE", "The file."},
        {0, "partial", "FILE", "What arrived."},
        {0, "check", "", "Check."},
        {'h', "help", "", "Help."},
    };
    // Some rules the rows fix: a one-letter name also works after two dashes; the last value wins,
    // so "--port=" empties an earlier one; an option that needs a value takes the next word even
    // if it looks like an option; "--" ends the options. With several mistakes one message is
    // given: a missing value goes before an unexpected one, and either goes before unknown names.
    const struct {
        std::vector<std::string> args;
        const char* error;  // empty: parsed
        std::map<std::string, std::string, std::less<>> values;
        std::vector<std::string> positional;
    } cases[] = {
        {{"--port", "/dev/a", "--output=x.png"}, "", {{"port", "/dev/a"}, {"output", "x.png"}}, {}},
        {{"-p/dev/a", "-o", "x.png", "-h"}, "", {{"port", "/dev/a"}, {"output", "x.png"}, {"help", ""}}, {}},
        {{"--p", "/dev/a", "--port=", "--check"}, "", {{"port", ""}, {"check", ""}}, {}},
        {{"extra", "--check", "--", "--port"}, "", {{"check", ""}}, {"extra", "--port"}},
        {{"-", "--port", "--check"}, "", {{"port", "--check"}}, {"-"}},
        {{"--out", "x.png"}, "Unknown option 'out'.", {}, {"x.png"}},
        {{"--pa", "x.png"}, "Unknown option 'pa'.", {}, {"x.png"}},
        {{"--bogus=1", "-xh"}, "Unknown options: bogus, x.", {{"help", ""}}, {}},
        {{"--out", "--check=1"}, "Unexpected value after '--check'.", {}, {}},
        {{"--check=1", "--port"}, "Missing value after '--port'.", {{"check", ""}}, {}},
        {{"--bogus", "-hp"}, "Missing value after '-hp'.", {{"help", ""}}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> texts{"program"};
        texts.insert(texts.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers are taken only once `texts` is complete, because adding to the vector could
        // move the strings and leave earlier pointers dangling. data() gives the writable
        // characters that argv's type calls for.
        for (std::string& t : texts)
            argv.push_back(t.data());
        // C promises a null pointer after the last argument. It is not counted: the parser is told
        // texts.size(), the program's name included.
        argv.push_back(nullptr);
        const std::string said = joinTexts(c.args, " ");
        const ParsedOptions parsed = parseOptions(int(texts.size()), argv.data(), options);
        EXPECT_EQ(parsed.error, c.error) << said;
        // For a row with an error only the message is compared; the values and positional words
        // listed there are not checked.
        if (parsed.error.empty()) {
            EXPECT_EQ(parsed.values, c.values) << said;
            EXPECT_EQ(parsed.positional, c.positional) << said;
        }
    }
}

// The help as the options' table gives it: names in a column as wide as the
// longest, texts wrapped to the line beside it.
TEST(OptionParser, HelpWrapsEachTextBesideTheNames)
{
    const std::vector<OptionSpec> options = {
        {'p', "port", "PORT", "The serial port the target is on."},
        {0, "check", "",
         "Check the target: time and judge its answers, and print a report on standard output, instead of saving "
         "a picture."},
    };
    // The names column is set by "-p, --port <PORT>": 2 spaces, 17 characters and 2 more spaces,
    // so texts start after 21. An option without a short name begins at the left of that column.
    // The first line of --check ends at 21 + 57 = 78 characters, and " report" would have made it
    // 85.
    EXPECT_EQ(helpText("prog", "Does one thing.", options),
              "Usage: prog [options]\n"
              "Does one thing.\n"
              "\n"
              "Options:\n"
              "  -p, --port <PORT>  The serial port the target is on.\n"
              "  --check            Check the target: time and judge its answers, and print a\n"
              "                     report on standard output, instead of saving a picture.\n");
}

// The line settings of a tty and whether its exclusive flag is set, read
// through a descriptor of our own (root passes the exclusive flag).
struct TtyState {
    // Zeroed, so that no field is left undefined when the port cannot be opened.
    termios settings{};
    // Stays -1 when the flag could not be read, so a port that cannot be opened never passes for
    // one that is free, which is 0.
    int exclusive = -1;
};

TtyState ttyState(const QString& path)
{
    TtyState s;
    // O_NOCTTY keeps the port from becoming the test's controlling terminal, and O_NONBLOCK keeps
    // the open from waiting for a carrier. A failed open returns the untouched state, which the
    // callers' check for 0 turns into a failure.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return s;
    ::tcgetattr(fd, &s.settings);
    ::ioctl(fd, TIOCGEXCL, &s.exclusive);
    ::close(fd);
    return s;
}

// Field by field: the record has padding, which tcgetattr() leaves as it was.
bool sameSettings(const TtyState& a, const TtyState& b)
{
    const termios &x = a.settings, &y = b.settings;
    // The control characters are a plain byte array without padding, so memcmp is right for them.
    // The speeds are compared through the accessors, which do not depend on where the platform
    // keeps them.
    return x.c_iflag == y.c_iflag && x.c_oflag == y.c_oflag && x.c_cflag == y.c_cflag && x.c_lflag == y.c_lflag &&
           x.c_line == y.c_line && std::memcmp(x.c_cc, y.c_cc, sizeof x.c_cc) == 0 &&
           cfgetispeed(&x) == cfgetispeed(&y) && cfgetospeed(&x) == cfgetospeed(&y);
}

// A signal in the middle of a capture: the port gets its settings back and
// loses the exclusive flag, the output is not touched, and the exit status
// names the signal.
TEST_F(ToolsTest, ASignalGivesThePortBackAndLeavesTheOutputAlone)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A target that never answers keeps the capture waiting, so the signal meets it at work
        // and not already finished.
        TargetProcess target({"--silent"});
        ASSERT_TRUE(target.ready());
        const TtyState before = ttyState(target.port);
        // The baseline has to be a free port, or the same check after the signal would say nothing
        // about the capture.
        ASSERT_EQ(before.exclusive, 0);
        QFile precious(path("keep.png"));
        ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
        precious.write("precious");
        precious.close();

        QProcess capture;
        // waitForLine() reads the current read channel, and the capture's messages go to standard
        // error; on the default channel the awaited line would never be seen.
        capture.setReadChannel(QProcess::StandardError);
        capture.start(TAVRIN_CAPTURE_PATH, {"--port", target.port, "--output", path("keep.png")});
        QString err;
        // The signal must not be sent before this line appears: a capture interrupted while still
        // starting might not have touched the port yet, and the test would pass without proving
        // anything.
        ASSERT_TRUE(test::waitForLine(capture, "Capturing VGA Screen", err)) << err.toStdString();
        ASSERT_EQ(::kill(pid_t(capture.processId()), signal), 0);
        ASSERT_TRUE(capture.waitForFinished(30000)) << "the signal must end the capture";
        // waitForLine() has already taken the first part of the messages out of the process, so
        // the rest is added to it, not read in its place.
        err += QString::fromLocal8Bit(capture.readAllStandardError());

        // The capture must catch the signal, clean up and exit by itself. The status follows the
        // shell's convention, 128 plus the signal's number: 130 for SIGINT, 143 for SIGTERM, 129
        // for SIGHUP.
        EXPECT_EQ(capture.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(capture.exitCode(), 128 + signal);
        EXPECT_TRUE(err.contains("interrupted by SIG")) << err.toStdString();
        const TtyState after = ttyState(target.port);
        EXPECT_TRUE(sameSettings(before, after)) << "signal " << signal;
        EXPECT_EQ(after.exclusive, 0) << "signal " << signal;
        ASSERT_TRUE(precious.open(QIODevice::ReadOnly));
        EXPECT_EQ(precious.readAll(), "precious");
        precious.close();
    }
}

// The reader of our messages goes away ("... 2>&1 | head -c 1"): the next
// message raises SIGPIPE, which must not leave the port changed.
TEST_F(ToolsTest, AClosedPipeGivesThePortBackToo)
{
    TargetProcess target({"--silent"});
    ASSERT_TRUE(target.ready());
    const TtyState before = ttyState(target.port);
    // The words after the script become $0, $1 and $2, so the paths reach the shell as arguments
    // and need no quoting inside the script. head leaves after one byte, which closes the reading
    // end of the pipe.
    const RunResult r = run("/bin/sh", {"-c", QStringLiteral("\"$0\" --port \"$1\" --output \"$2\" 2>&1 | head -c 1"),
                                        TAVRIN_CAPTURE_PATH, target.port, path("x.png")});
    // A pipeline's status is that of its last command, so this says nothing about how the capture
    // ended; the state of the port does.
    EXPECT_EQ(r.exitCode, 0) << "the pipeline ends with head";
    const TtyState after = ttyState(target.port);
    EXPECT_TRUE(sameSettings(before, after));
    EXPECT_EQ(after.exclusive, 0);
    EXPECT_FALSE(QFile::exists(path("x.png")));
}

// Going over the file size limit raises SIGXFSZ, which kills a process by default. Only when the
// signal is not left at that does the write fail with "File too large", which the capture can
// report with status 1.
TEST_F(ToolsTest, AFileSizeLimitIsASaveErrorNotAKill)
{
    TargetProcess target;
    ASSERT_TRUE(target.ready());
    // The limit counts blocks of 512 or 1024 bytes, depending on the shell, so it is 51200 or
    // 102400 bytes; the picture's 307200 pixels need at least a byte each and exceed both. exec
    // puts the capture in the shell's place, so the status is its own.
    const RunResult r =
        run("/bin/sh", {"-c", QStringLiteral("ulimit -f 100; exec \"$0\" --port \"$1\" --output \"$2\""),
                        TAVRIN_CAPTURE_PATH, target.port, path("big.bmp")});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("File too large")) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("big.bmp")));
}

TEST_F(ToolsTest, ATricklingTargetEndsAtTheTimeLimit)
{
    TargetProcess target({"--trickle-ms", "9"});
    ASSERT_TRUE(target.ready());
    // Bytes that keep arriving mean the line never falls silent, so it takes the limit on the
    // whole capture to end this one.
    const RunResult r = run(TAVRIN_CAPTURE_PATH, {"--port", target.port, "--output", path("t.png"), "--timeout", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("took longer than the 1 seconds allowed")) << r.err.toStdString();
}

// Saving writes only to regular files or new names: anything else is bad
// usage, refused before the port opens.
TEST_F(ToolsTest, OutputsThatAreNotFilesAreRefusedAndLeftAlone)
{
    TargetProcess target;
    ASSERT_TRUE(target.ready());
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.png")).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link("/dev/null", path("null.png")));
    // A link to a link's kind of target: the refusal must name what the path leads to, not the
    // link itself.
    ASSERT_TRUE(QFile::link(path("fifo.png"), path("to-fifo.png")));
    const struct {
        const char* name;
        QString output;
        const char* says;
    } cases[] = {
        {"FIFO", path("fifo.png"), "a named pipe (FIFO)"},
        {"character device", "/dev/null.png", ""},
        {"link to a character device", path("null.png"), "a character device"},
        {"link to a FIFO", path("to-fifo.png"), "a named pipe (FIFO)"},
    };
    for (const auto& c : cases) {
        if (!*c.says)
            continue;
        // Opening a FIFO for writing waits until somebody reads it, so a capture that tried would
        // hang until run() killed it and would give -1 here, not 2.
        const RunResult r = run(TAVRIN_CAPTURE_PATH, {"--port", target.port, "--output", c.output});
        EXPECT_EQ(r.exitCode, 2) << c.name;
        // The message of a successful open must be missing, which shows that the output was judged
        // before the port was touched.
        EXPECT_FALSE(r.err.contains("COM Port open successful.")) << c.name;
        EXPECT_TRUE(r.err.contains(c.says)) << c.name << ": " << r.err.toStdString();
    }
    // lstat() looks at the name itself, so a FIFO or link that had been replaced by a regular file
    // would show. /dev/null is checked with stat() because the tests may run as root, who could
    // replace it.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(path("fifo.png")).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat(QFile::encodeName(path("null.png")).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(ToolsTest, ALinkToAFileIsFollowedAndStaysALinkWithThePermissionsKept)
{
    TargetProcess target;
    ASSERT_TRUE(target.ready());
    QFile file(path("real.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old");
    file.close();
    // With the common umask of 022 a new file would get 0644, so 0640 tells kept permissions from
    // fresh ones.
    ASSERT_EQ(::chmod(QFile::encodeName(path("real.png")).constData(), 0640), 0);
    // The link's text is relative and is resolved from the folder the link is in, not from the
    // capture's working directory.
    ASSERT_TRUE(QFile::link("real.png", path("link.png")));
    const RunResult r = run(TAVRIN_CAPTURE_PATH, {"--port", target.port, "--output", path("link.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(path("link.png")).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link must stay a link";
    ASSERT_EQ(::stat(QFile::encodeName(path("real.png")).constData(), &st), 0);
    // The mask drops the file type and keeps the permission, set-ID and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Read through the real name: the new picture must have gone to the file behind the link.
    const Frame real = test::savedPicture(path("real.png").toStdString());
    EXPECT_EQ(real.width, 640);
    EXPECT_EQ(real.height, 480);
}

// Names are bytes: one that is not valid UTF-8 cannot travel exactly, so it
// is refused rather than replaced by another name.
TEST_F(ToolsTest, NamesThatAreNotValidUtf8AreRefused)
{
    TargetProcess target;
    ASSERT_TRUE(target.ready());
    // U+FFFD is the replacement character a decoder puts where bytes are invalid. With that file
    // already there, a capture that used the decoded name would overwrite it.
    QFile other(path("\uFFFD.png"));  // what a lossy decoding would make of the name
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("precious");
    other.close();
    // QProcess hands arguments over as UTF-8: let the shell make the bytes.
    QFile script(path("run.sh"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The doubled backslash leaves \377 for the shell's printf, which turns it into the byte 0xFF;
    // that byte occurs nowhere in valid UTF-8.
    script.write("exec \"$1\" --port \"$2\" --output \"$(printf '" + QFile::encodeName(path("")) + "\\377.png')\"\n");
    script.close();
    const RunResult bad = run("/bin/sh", {path("run.sh"), TAVRIN_CAPTURE_PATH, target.port});
    EXPECT_EQ(bad.exitCode, 2) << bad.err.toStdString();
    EXPECT_TRUE(bad.err.contains("not valid UTF-8")) << bad.err.toStdString();
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), "precious");
    EXPECT_EQ(QDir(path("")).entryList({"*.png"}, QDir::Files).size(), 1) << "nothing new was written";
}

// tavrin-capture run as another user, with none of root's groups.
RunResult captureAsNobody(const QStringList& args)
{
    // Changing user and groups takes root's rights, so the tests that call this skip first when
    // not run as root. Without --clear-groups the process would keep root's supplementary groups
    // and might be let in through them.
    return run("setpriv",
               QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", TAVRIN_CAPTURE_PATH} + args);
}

// A user who may write the picture's file but not its folder: no temporary
// file can go beside it, so the file is written in place, keeping its mode.
TEST_F(ToolsTest, AWritableFileInAFolderThatIsNotIsSavedInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the capture as another user";
    TargetProcess target;
    ASSERT_TRUE(target.ready());
    // The pseudo-terminal belongs to the user running the target, so it is opened to others;
    // otherwise the capture would fail at the port and never reach the file.
    ASSERT_EQ(::chmod(QFile::encodeName(target.port).constData(), 0666), 0);
    // A folder apart from the fixture's, because QTemporaryDir makes its folder accessible to the
    // owner alone and the other user could not even pass through it. This one is opened just as
    // far as the case needs.
    QTemporaryDir folder;
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);  // root's; nobody may not add files
    const QString file = folder.filePath("shot.png");
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // 65534 is the number Debian gives both the user nobody and the group nogroup, the same pair
    // the capture runs as.
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
    // An unusual mode, which a newly created file would hardly get by chance.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0604), 0);

    const RunResult r = captureAsNobody({"--port", target.port, "--output", file});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const Frame saved = test::savedPicture(file.toStdString());
    EXPECT_EQ(saved.width, 640);
    EXPECT_EQ(saved.height, 480);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(st.st_uid, 65534u);

    // Written in place, a save that fails half-way (here the file-size
    // limit) puts the old bytes back.
    const QByteArray before = test::fileBytes(file);
    QFile old2(folder.filePath("shot.bmp"));
    ASSERT_TRUE(old2.open(QIODevice::WriteOnly));
    old2.write("precious");
    old2.close();
    ASSERT_EQ(::chown(QFile::encodeName(folder.filePath("shot.bmp")).constData(), 65534, 65534), 0);
    // The limit is set in the shell and carries over through both exec steps, to setpriv and then
    // to the capture, so the status seen is still the capture's.
    const RunResult failed =
        run("/bin/sh", {"-c",
                        "ulimit -f 100; exec setpriv --reuid=nobody --regid=nogroup --clear-groups \"$0\" --port "
                        "\"$1\" --output \"$2\"",
                        TAVRIN_CAPTURE_PATH, target.port, folder.filePath("shot.bmp")});
    EXPECT_EQ(failed.exitCode, 1) << failed.err.toStdString();
    EXPECT_TRUE(failed.err.contains("File too large")) << failed.err.toStdString();
    // Writing in place destroys the old bytes as it goes, so finding them here means they were
    // kept and written back after the failure.
    EXPECT_EQ(test::fileBytes(folder.filePath("shot.bmp")), "precious");
    EXPECT_EQ(test::fileBytes(file), before) << "the PNG beside it was not touched";
}

// Another user's file that the user may write, in a folder anyone may add
// to: replacing it would make the file the user's own, so it is written in
// place and keeps its owner.
TEST_F(ToolsTest, AnotherUsersFileKeepsItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the capture as another user";
    TargetProcess target;
    ASSERT_TRUE(target.ready());
    ASSERT_EQ(::chmod(QFile::encodeName(target.port).constData(), 0666), 0);
    QTemporaryDir folder;
    // The sticky bit makes the folder behave like /tmp: anyone may add files, but nobody cannot
    // rename a new file over one that belongs to root.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 01777), 0);
    const QString file = folder.filePath("shared.png");
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("root's");
    old.close();
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);

    const RunResult r = captureAsNobody({"--port", target.port, "--output", file});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const Frame saved = test::savedPicture(file.toStdString());
    EXPECT_EQ(saved.width, 640);
    EXPECT_EQ(saved.height, 480);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "still root's";
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    // Hidden files are counted too, since a temporary file may have a name that starts with a dot.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
}

}  // namespace
}  // namespace tavrin
