// The three programs with target profiles, as a user runs them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "base/frame.h"
#include "export/image_export.h"
#include "link/profile_file.h"
#include "support/frames.h"
#include "support/processes.h"
#include "support/saved_pictures.h"

namespace tavrin {
namespace {

using test::RunResult;
using test::TargetProcess;

// The programs with a config folder of their own, so a user's profiles
// never come into it.
RunResult runIn(const QString& config, const QString& program, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()), QString::fromLocal8Bit(p.readAllStandardError())};
}

class ProfileToolsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(dir.filePath("config/tavrin/profiles"))); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString config() const { return dir.filePath("config"); }
    QString writeProfile(const QString& name, const QByteArray& keys)
    {
        const QString file = path(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[target]\n" + keys);
        return file;
    }
    RunResult capture(const QStringList& args) { return runIn(config(), TAVRIN_CAPTURE_PATH, args); }
    QTemporaryDir dir;
};

// Every program refuses a bad profile or option with the option, the value
// and what is allowed, as bad usage (exit 2), before it opens any port:
// the port named here does not exist, which would be exit 1.
TEST_F(ProfileToolsTest, BadTargetsAreRefusedBeforeAnyPortOpens)
{
    const QString badFile = writeProfile("bad.ini", "size = 640x480\nformat = rgb566\n");
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--format", "rgb566"}, "--format \"rgb566\" is not allowed: one of indexed8, indexed4, mono1"},
        {{"--size", "4097x100"}, "--size \"4097x100\" is not allowed: WxH in pixels, each side from 1 to 4096"},
        {{"--baud", "100000001"},
         "--baud \"100000001\" is not allowed: a whole number of baud from 300 to 100,000,000"},
        {{"--line", "9N1"}, "--line \"9N1\" is not allowed: one of 8N1, 8E1, 8O1, 8N2"},
        {{"--rows", "sideways"}, "--rows \"sideways\" is not allowed: one of top-down, bottom-up"},
        {{"--palette-format", "argb"}, "--palette-format \"argb\" is not allowed: one of bgrx, rgb, bgr, rgb565le"},
        {{"--screen-request", "0x5G"}, "--screen-request \"0x5G\" is not allowed: \"0x5G\" is no hex byte"},
        {{"--screen-request", "none"}, "--sync \"none\" is not allowed: sync bytes"},
        {{"--profile", "no-such-target"}, "there is no profile named \"no-such-target\""},
        {{"--profile", badFile}, "bad.ini, line 3: format \"rgb566\" is not allowed"},
    };
    for (const char* program : {TAVRIN_CAPTURE_PATH, TAVRIN_TARGET_PATH, TAVRIN_APP_PATH}) {
        for (const auto& c : cases) {
            QStringList args = c.args;
            if (QString(program) == TAVRIN_CAPTURE_PATH)
                args << "--port"
                     << "/dev/tavrin-no-such-port"
                     << "--output" << path("never.png");
            if (QString(program) == TAVRIN_APP_PATH)
                args << "/dev/tavrin-no-such-port";
            const RunResult r = runIn(config(), program, args);
            EXPECT_EQ(r.exitCode, 2) << program << " " << args.join(' ').toStdString() << ": " << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says)))
                << program << " " << args.join(' ').toStdString() << ": " << r.err.toStdString();
            EXPECT_FALSE(r.err.contains("does not exist")) << "no port was looked at";
        }
    }
    EXPECT_FALSE(QFile::exists(path("never.png")));
}

TEST_F(ProfileToolsTest, TheProfilesAreListedWithWhatTheyDescribe)
{
    writeProfile("config/tavrin/profiles/bench-lcd.ini", "size = 240x135\nformat = rgb565be\nbaud = 2000000\n");
    writeProfile("config/tavrin/profiles/broken.ini", "size = huge\n");
    const RunResult r = capture({"--profiles"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n');
    auto lineOf = [&](const QString& name) {
        for (const QString& l : lines)
            if (l.startsWith("  " + name + " "))
                return l;
        return QString();
    };
    EXPECT_TRUE(lineOf("vga").contains("640x480 indexed8 (bgrx palette), 3,000,000 baud 8N1, screen request 35, "
                                       "palette request 41"))
        << r.out.toStdString();
    EXPECT_TRUE(lineOf("camera-160x120-gray").contains("160x120 gray8, 921,600 baud 8N1, streams, sync 2A 52 44 59 2A"))
        << r.out.toStdString();
    EXPECT_TRUE(lineOf("oled-128x64-mono").contains("128x64 mono1, 115,200 baud 8N1, screen request 35"));
    EXPECT_TRUE(lineOf("bench-lcd").contains("240x135 rgb565be, 2,000,000 baud"));
    EXPECT_TRUE(lineOf("broken").contains("not usable: ") && lineOf("broken").contains("size \"huge\""))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(config() + "/tavrin/profiles")) << "says where the user's own go";
}

// The name a profile is listed by is the name it is taken by and reported
// by; a name key that disagrees with its file is refused, and a vga.ini of
// the user's never stands in for the built-in target, with or without
// --profile vga: each program says so.
TEST_F(ProfileToolsTest, EachProfileHasOneNameAndVgaIsTheBuiltInTarget)
{
    const QString benchFile =
        writeProfile("config/tavrin/profiles/bench.ini", "name = bench\nsize = 96x64\nformat = gray8\n"
                                                         "palette-request = none\nbaud = 921600\n");
    writeProfile("config/tavrin/profiles/lcd.ini", "name = lcd-320x240\nsize = 320x240\n");
    const QString userVga = writeProfile("config/tavrin/profiles/vga.ini", "size = 320x240\nformat = gray8\n"
                                                                           "palette-request = none\n");
    const QString notice = userVga + " is not used: \"vga\" is always the built-in VGA target";

    const RunResult listed = capture({"--profiles"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QStringList lines = listed.out.split('\n');
    EXPECT_EQ(lines.filter(QRegularExpression("^  vga ")).size(), 1) << listed.out.toStdString();
    EXPECT_TRUE(lines.filter(QRegularExpression("^  vga ")).value(0).contains("640x480 indexed8"))
        << listed.out.toStdString();
    EXPECT_TRUE(listed.out.contains(notice)) << listed.out.toStdString();
    EXPECT_TRUE(lines.filter(QRegularExpression("^  bench ")).value(0).contains("96x64 gray8"))
        << listed.out.toStdString();
    EXPECT_TRUE(lines.filter(QRegularExpression("^  lcd ")).value(0).contains("not usable: "))
        << listed.out.toStdString();
    EXPECT_FALSE(listed.out.contains("  lcd-320x240 ")) << "listed by its file's name only";

    // Taken by the name it is listed by, and reported by it. (The target
    // has no config folder of the test's: it takes the file.)
    TargetProcess bench({"--profile", benchFile, "--paced"});
    ASSERT_TRUE(bench.port.startsWith("/dev/")) << bench.port.toStdString();
    const RunResult checked = capture({"--port", bench.port, "--profile", "bench", "--check"});
    EXPECT_TRUE(checked.out.contains("\nTarget: bench, 96x64 gray8")) << checked.out.toStdString();

    // A name key that disagrees with its file: refused by every program, saying both names and the file.
    for (const char* program : {TAVRIN_CAPTURE_PATH, TAVRIN_TARGET_PATH, TAVRIN_APP_PATH}) {
        QStringList args{"--profile", "lcd"};
        if (QString(program) == TAVRIN_CAPTURE_PATH)
            args << "--port"
                 << "/dev/tavrin-no-such-port"
                 << "--output" << path("never.png");
        const RunResult r = runIn(config(), program, args);
        EXPECT_EQ(r.exitCode, 2) << program << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(config() + "/tavrin/profiles/lcd.ini: its name key says \"lcd-320x240\", but a "
                                              "named profile is called by its file's name, \"lcd\""))
            << program << ": " << r.err.toStdString();
    }

    // No option, and --profile vga, are the built-in target; the user's vga.ini is said to be unused.
    TargetProcess vga;
    ASSERT_TRUE(vga.port.startsWith("/dev/")) << vga.port.toStdString();
    for (const QStringList& chosen : {QStringList{}, QStringList{"--profile", "vga"}}) {
        const RunResult r = capture(QStringList{"--port", vga.port, "--output", path("vga.png")} + chosen);
        EXPECT_EQ(r.exitCode, 0) << chosen.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("Saved the 640 x 480 screen to " + path("vga.png"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("tavrin-capture: " + notice)) << r.err.toStdString();
    }
    // The simulated target and the window say it as they start.
    for (const char* program : {TAVRIN_TARGET_PATH, TAVRIN_APP_PATH}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", dir.path());
        p.setProcessEnvironment(env);
        p.setReadChannel(QProcess::StandardError);
        p.start(program, {"--profile", "vga"});
        QString seen;
        const QString name = QFileInfo(program).fileName();
        EXPECT_TRUE(test::waitForLine(p, QRegularExpression::escape(name + ": " + notice) + ".*", seen))
            << program << ": " << seen.toStdString();
        p.terminate();
        EXPECT_TRUE(p.waitForFinished(30000)) << program;
    }
}

// tavrin-target serves any profile; tavrin-capture with the same profile
// takes the picture it serves, keeps its exact bytes, and makes the same
// picture again from them given the profile.
TEST_F(ProfileToolsTest, ATargetOfAnyProfileIsCapturedAndItsBytesKept)
{
    const QString lcd = writeProfile("lcd.ini", "size = 96x64\nformat = rgb565be\nscreen-request = 53 48\n"
                                                "palette-request = none\nrows = bottom-up\nbaud = 921600\n");
    TargetProcess target({"--profile", lcd, "--paced"});
    ASSERT_TRUE(target.ready());
    const RunResult r =
        capture({"--port", target.port, "--profile", lcd, "--output", path("lcd.png"), "--raw", path("lcd.raw")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Saved the 96 x 64 screen to " + path("lcd.png"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Kept the 12,288 bytes as received")) << r.err.toStdString();

    std::string error;
    const auto profile = readProfileFile(lcd.toStdString(), &error);
    ASSERT_TRUE(profile) << error;
    const TargetScreen served = makeTestScreen(*profile);
    const Frame expected = test::expectedImage(*profile, served);
    EXPECT_TRUE(samePixels(test::savedPicture(path("lcd.png").toStdString()), expected));
    EXPECT_EQ(test::fileBytes(path("lcd.raw")),
              QByteArray(reinterpret_cast<const char*>(served.screen.data()), qsizetype(served.screen.size())));

    // The capture file again, with the profile that made it, and without it.
    const RunResult again = capture({"--from-raw", path("lcd.raw"), "--profile", lcd, "--output", path("again.bmp")});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(samePixels(test::savedPicture(path("again.bmp").toStdString()), expected));
    const RunResult wrong = capture({"--from-raw", path("lcd.raw"), "--output", path("wrong.bmp")});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(wrong.err.contains("holds 12,288 bytes, not a capture file: one holds exactly 308,224 (the 307,200 "
                                   "screen bytes, then the 1,024 palette bytes, by the profile vga)"))
        << wrong.err.toStdString();

    // Served again byte for byte by a target of that profile.
    TargetProcess replay({"--profile", lcd, "--replay", path("lcd.raw")});
    ASSERT_TRUE(replay.ready());
    const RunResult replayed = capture({"--port", replay.port, "--profile", lcd, "--output", path("replayed.png")});
    ASSERT_EQ(replayed.exitCode, 0) << replayed.err.toStdString();
    EXPECT_TRUE(samePixels(test::savedPicture(path("replayed.png").toStdString()), expected));
}

// A picture file for a target of another format: fitted and turned into it.
TEST_F(ProfileToolsTest, TheTargetShowsAPictureInItsOwnFormat)
{
    Frame picture(40, 20);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.setPixel(x, y, {255, 0, 0});
    std::string error;
    ASSERT_TRUE(saveScreenImage(picture, path("red.png").toStdString(), &error)) << error;
    const QStringList keys = {"--size", "64x64", "--format", "rgb332", "--palette-request", "none"};
    TargetProcess target(QStringList{"--image", path("red.png")} + keys);
    ASSERT_TRUE(target.ready());
    const RunResult r = capture(QStringList{"--port", target.port, "--output", path("out.bmp")} + keys);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const Frame out = test::savedPicture(path("out.bmp").toStdString());
    ASSERT_EQ(out.width, 64);
    ASSERT_EQ(out.height, 64);
    EXPECT_EQ(out.pixel(32, 32), (Rgb{255, 0, 0})) << "red survives rgb332";
    EXPECT_EQ(out.pixel(32, 2), (Rgb{0, 0, 0})) << "letterboxed";
}

TEST_F(ProfileToolsTest, IndexedPicturesOnlyForIndexedFormats)
{
    const RunResult refused = capture({"--port", "/dev/tavrin-no-such-port", "--format", "gray8", "--palette-request",
                                       "none", "--indexed", "--output", path("i.png")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains("--indexed keeps the target's palette indices, and a gray8 frame has none"))
        << refused.err.toStdString();

    // An indexed4 frame: its 16 indices and 16 colours.
    const QStringList keys = {"--size", "20x10", "--format", "indexed4", "--palette-format", "rgb"};
    TargetProcess target(keys);
    ASSERT_TRUE(target.ready());
    const RunResult r = capture(QStringList{"--port", target.port, "--indexed", "--output", path("i.png")} + keys);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(test::savedColourTable(path("i.png").toStdString()), 16) << "an indexed picture of 16 colours";
    TargetProfile p = vgaTarget();
    p.width = 20;
    p.height = 10;
    p.format = PixelFormat::Indexed4;
    p.paletteFormat = PaletteFormat::Rgb;
    EXPECT_TRUE(samePixels(test::savedPicture(path("i.png").toStdString()), test::expectedImage(p, makeTestScreen(p))));
}

// A check of a streaming target: where the marker was, the line rate at
// the profile's format, nothing judged that a stream does not have, and
// each frame's end proven by the next frame's marker.
TEST_F(ProfileToolsTest, TheCheckJudgesAStreamingTarget)
{
    TargetProcess target({"--profile", "camera-160x120-gray", "--paced", "--junk", "100"});
    ASSERT_TRUE(target.ready());
    const RunResult r = capture({"--port", target.port, "--profile", "camera-160x120-gray", "--check"});
    EXPECT_TRUE(r.out.startsWith("Target check on " + target.port +
                                 " at 921,600 baud, 8N1 (92,160 bytes a second)\n"
                                 "Target: camera-160x120-gray, 160x120 gray8"))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("screen (sent unasked, after the sync marker 2A 52 44 59 2A)")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("ok       sync         2A 52 44 59 2A found after")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("ok       bytes        19,200 of 19,200 bytes")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("skipped  first byte   not judged: the target sends unasked")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("ok       after        the next frame's sync marker 2A 52 44 59 2A at once"))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("palette\n  skipped  all          none: a gray8 frame has no palette"))
        << r.out.toStdString();

    const RunResult json = capture({"--port", target.port, "--profile", "camera-160x120-gray", "--check", "--json"});
    EXPECT_TRUE(json.out.contains("\"profile\": {")) << json.out.toStdString();
    EXPECT_TRUE(json.out.contains("\"sync\": \"2A 52 44 59 2A\"")) << json.out.toStdString();
}

// A streamed frame that lost bytes on the line took bytes of the next frame
// to fill up: the check says so as a fault, with how far the next marker
// really was, and refuses the frame.
TEST_F(ProfileToolsTest, TheCheckFindsAStreamedFrameThatLostBytes)
{
    // Every frame loses 300 of its bytes: read from its marker, a frame
    // ends with the next frame's 5-byte marker and 295 of its pixels, and
    // the marker after that comes 19,200 - 300 - 295 bytes later.
    TargetProcess target(
        {"--profile", "camera-160x120-gray", "--paced", "--drop-after", "7000", "--drop-count", "300"});
    const RunResult r = capture({"--port", target.port, "--profile", "camera-160x120-gray", "--check"});
    EXPECT_TRUE(r.out.contains("ok       bytes        19,200 of 19,200 bytes")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("fault    after        18,605 bytes, then the next frame's sync marker"))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("the frame is not what the target sent")) << r.out.toStdString();
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
}

}  // namespace
}  // namespace tavrin
