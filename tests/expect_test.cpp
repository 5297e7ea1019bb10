// tavrin-capture --expect as a test bench runs it: a capture judged against
// a known-good picture, the exit status saying whether it matched.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>
#include <string>

#include "base/frame.h"
#include "export/image_export.h"
#include "support/frames.h"
#include "support/processes.h"
#include "support/saved_pictures.h"

namespace tavrin {
namespace {

using test::run;
using test::RunResult;
using test::TargetProcess;

// GoogleTest builds a new fixture for each test, so every test starts with its own folder, its own
// target process and its own golden picture. Files that one test writes or changes cannot reach
// another.
class ExpectTest : public ::testing::Test {
protected:
    // Both checks are fatal. If the target is not ready or golden.png cannot be saved, GoogleTest
    // skips the test body, so the tests can rely on a working port and on golden.png being in the
    // folder.
    void SetUp() override
    {
        ASSERT_TRUE(target.ready());
        ASSERT_TRUE(save(golden, "golden.png"));
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Saves `picture` as `name`, in the format its extension names.
    ::testing::AssertionResult save(const Frame& picture, const QString& name) const
    {
        // The exporter's own words travel in the assertion result, so a failed save prints its
        // reason where the test asserted it.
        std::string error;
        if (saveScreenImage(picture, path(name).toStdString(), &error))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << error;
    }
    // The golden picture with a few pixels changed, saved as `name`.
    QString edited(const QString& name, const std::function<void(Frame&)>& edit) const
    {
        // The edit works on a copy because `golden` is the reference for the whole test.
        Frame picture = golden;
        edit(picture);
        // A non-fatal check is needed here: GoogleTest's ASSERT macros return without a value,
        // which a function returning QString cannot do.
        EXPECT_TRUE(save(picture, name));
        return path(name);
    }
    // Runs the command against the fixture's target. Tests that need another target, or no port at
    // all, call run() themselves.
    RunResult capture(const QStringList& args) const
    {
        return run(TAVRIN_CAPTURE_PATH, QStringList{"--port", target.port} + args);
    }

    // Members are destroyed in reverse order, so the target goes before the folder does.
    QTemporaryDir dir;
    TargetProcess target;
    // What the target serves, as the capture must show it.
    const Frame golden = test::expectedImage(makeTestScreen());
};

// A picture of `width` x `height` in one colour.
Frame filled(int width, int height, Rgb colour)
{
    Frame picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, colour);
    return picture;
}

// The far edges are exclusive: {200, 100, 3, 2} covers x 200 to 202 and y 100 to 101, which is 6
// pixels.
struct Area {
    int x, y, width, height;
};

// Moves the red of the pixels in `area` by `by` (up, or down where it is
// bright), so each differs by exactly `by`.
void brighten(Frame& picture, const Area& area, int by)
{
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x) {
            Rgb p = picture.pixel(x, y);
            // Turning round at 128 keeps the result inside a byte for any `by` from 0 to 128. With
            // 100, a red of 127 becomes 227 and one of 128 becomes 28. Without it a bright pixel
            // would wrap, and the difference would no longer be `by`.
            p[0] = std::uint8_t(p[0] < 128 ? p[0] + by : p[0] - by);
            picture.setPixel(x, y, p);
        }
}

// Each case fixes three things for one set of options: the exit status, the printed verdict and
// the saved capture. Status 0 means a match and 3 means a difference. The pair of cases at
// tolerance 10 and 9 pins the limit as inclusive, since a difference of exactly 10 passes at 10
// and fails at 9.
TEST_F(ExpectTest, TheExitStatusSaysWhetherThePictureMatches)
{
    const QString block = edited("block.png", [](Frame& p) { brighten(p, {200, 100, 3, 2}, 10); });
    // The changed pixel lies inside the black corner of the mask below, so the same picture must
    // match with the mask and differ without it.
    const QString corner = edited("corner.png", [](Frame& p) { brighten(p, {5, 5, 1, 1}, 100); });
    // White pixels are compared and black ones left out. The 20 x 20 black corner removes 400
    // pixels, hence 307,200 - 400 = 306,800 in the masked case.
    Frame mask = filled(golden.width, golden.height, {255, 255, 255});
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            mask.setPixel(x, y, {0, 0, 0});
    ASSERT_TRUE(save(mask, "mask.png"));

    const struct {
        const char* name;
        QStringList args;
        int exitCode;
        // It is used as a regular expression, so literal brackets are escaped and a leading .*
        // stands for text the case does not fix, such as the folder's path.
        QString line;  // the whole line the comparison prints
    } cases[] = {
        {"the same picture",
         {"--expect", path("golden.png")},
         0,
         "The picture compared with .*golden.png: all 307,200 compared pixels match \\(largest difference 0, "
         "tolerance 0\\)"},
        {"a block brighter by 10",
         {"--expect", block},
         3,
         "The picture compared with .*block.png: 6 of 307,200 compared pixels differ by more than 0 \\(largest "
         "difference 10\\), within x 200 to 202, y 100 to 101"},
        {"within the tolerance",
         {"--expect", block, "--tolerance", "10"},
         0,
         ".*all 307,200 compared pixels match \\(largest difference 10, tolerance 10\\)"},
        {"just beyond it", {"--expect", block, "--tolerance", "9"}, 3, ".*6 of 307,200 compared pixels differ.*"},
        {"masked out",
         {"--expect", corner, "--mask", path("mask.png")},
         0,
         ".*all 306,800 compared pixels match \\(largest difference 0, tolerance 0\\)"},
        {"not masked",
         {"--expect", corner},
         3,
         ".*1 of 307,200 compared pixels differ by more than 0 \\(largest difference 100\\), within x 5 to 5, y 5 to "
         "5"},
    };
    for (const auto& c : cases) {
        const RunResult r = capture(c.args + QStringList{"--output", path("shot.png")});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.err.toStdString();
        // QStringList::indexOf with a regular expression accepts only an element that matches from
        // end to end, so extra words on the line would fail the case.
        EXPECT_TRUE(r.err.split(u'\n').indexOf(QRegularExpression(c.line)) >= 0)
            << c.name << ": " << r.err.toStdString();
        // The capture is saved whatever the comparison found.
        EXPECT_TRUE(samePixels(test::savedPicture(path("shot.png").toStdString()), golden)) << c.name;
    }
}

// One block of 6 pixels is followed through both results, the JSON fields and the colours of the
// difference picture. A matching run then shows that no such picture is written.
TEST_F(ExpectTest, TheDifferencesAreDrawnAndReportedAsJson)
{
    const QString block = edited("block.png", [](Frame& p) { brighten(p, {200, 100, 3, 2}, 10); });
    const RunResult r = capture({"--expect", block, "--diff", path("diff.png"), "--json"});
    // Fatal, because everything after it reads results that only a run that found differences
    // produces.
    ASSERT_EQ(r.exitCode, 3) << r.err.toStdString();

    const QJsonObject json = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(json["matches"], false) << r.out.toStdString();
    EXPECT_EQ(json["differing"].toInt(), 6);
    EXPECT_EQ(json["compared"].toInt(), 307200);
    EXPECT_EQ(json["largestDifference"].toInt(), 10);
    // The box is given as a corner and a size, where the printed line gives inclusive ranges: x
    // 200 to 202 becomes x 200, width 3.
    EXPECT_EQ(json["bounds"].toObject(), (QJsonObject{{"x", 200}, {"y", 100}, {"width", 3}, {"height", 2}}));
    EXPECT_EQ(json["diff"].toString(), path("diff.png"));
    // No --output was given. The key must still be there and hold null, since a missing key reads
    // as undefined, which does not equal null.
    EXPECT_EQ(json["output"], QJsonValue::Null);

    const Frame diff = test::savedPicture(path("diff.png").toStdString());
    // The sizes are checked fatally first, so that the pixel reads below stay inside the picture.
    ASSERT_EQ(diff.width, golden.width);
    ASSERT_EQ(diff.height, golden.height);
    EXPECT_EQ(diff.pixel(201, 100), (Rgb{255, 0, 255})) << "a differing pixel stands out";
    // The block starts at (200, 100), so (199, 99) is the corner just outside it. The box must not
    // cover any differing pixel.
    EXPECT_EQ(diff.pixel(199, 99), (Rgb{255, 255, 0})) << "the box is drawn around the differences";
    // A pixel far from both the block and its box. Each channel is expected at a third, rounded
    // down, so 200 would give 66.
    const Rgb far = golden.pixel(400, 300);
    EXPECT_EQ(diff.pixel(400, 300), (Rgb{std::uint8_t(far[0] / 3), std::uint8_t(far[1] / 3), std::uint8_t(far[2] / 3)}))
        << "the rest is dimmed";

    // A match writes no difference picture.
    QFile::remove(path("diff.png"));
    // The earlier diff.png was removed first. Otherwise its presence would not tell whether this
    // run had written it.
    const RunResult same = capture({"--expect", path("golden.png"), "--diff", path("diff.png"), "--json"});
    EXPECT_EQ(same.exitCode, 0) << same.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(same.out.toUtf8()).object()["matches"], true);
    EXPECT_FALSE(QFile::exists(path("diff.png")));
}

// A matching series runs to its end, and a differing one with --stop-on-error ends after its first
// capture. The numbered files left in the folder show how far each one got.
TEST_F(ExpectTest, EveryCaptureOfASeriesIsComparedAndAStopOnErrorEndsItAtTheFirstDifference)
{
    const RunResult matching =
        capture({"--count", "2", "--expect", path("golden.png"), "--output", path("s-%d.png"), "--json"});
    EXPECT_EQ(matching.exitCode, 0) << matching.err.toStdString();
    const QJsonObject series = QJsonDocument::fromJson(matching.out.toUtf8()).object();
    // In a series' JSON `compared` counts pictures, while for a single capture it counts pixels.
    EXPECT_EQ(series["compared"].toInt(), 2) << matching.out.toStdString();
    EXPECT_EQ(series["differed"].toInt(), 0);
    // Captures are numbered from 1 and the array from 0, so index 1 holds capture 2.
    EXPECT_EQ(series["captures"].toArray().at(1).toObject()["capture"].toInt(), 2);
    EXPECT_TRUE(QFile::exists(path("s-2.png")));

    // The smallest possible difference, one pixel off by 1, is enough to stop the series because
    // the tolerance is 0 unless given.
    const QString block = edited("block.png", [](Frame& p) { brighten(p, {0, 0, 1, 1}, 1); });
    const RunResult differing =
        capture({"--count", "3", "--expect", block, "--diff", path("d-%d.png"), "--stop-on-error"});
    EXPECT_EQ(differing.exitCode, 3) << differing.err.toStdString();
    const QStringList lines = differing.err.split(u'\n');
    EXPECT_TRUE(lines.contains("--stop-on-error: the series ends at capture 1.")) << differing.err.toStdString();
    // Three captures were asked for, but the summary counts the one that was made. That capture
    // counts as captured, not failed: a picture that differs is not a failed capture.
    EXPECT_TRUE(lines.contains("Series: 1 capture, 1 captured, 0 failed. 1 of 1 compared pictures differ from the "
                               "expected one (1)."))
        << differing.err.toStdString();
    EXPECT_TRUE(QFile::exists(path("d-1.png")));
    // The missing second file shows that the series really ended, beyond what the printed lines
    // say.
    EXPECT_FALSE(QFile::exists(path("d-2.png")));
}

// A series' JSON has an entry for every capture, in order: one that failed
// with the words the command printed for it and how its exchange ended.
TEST_F(ExpectTest, EveryCaptureOfASeriesHasItsJsonEntryAFailedOneWithItsReason)
{
    // Capture 2's name taken by a folder: captured and compared, not saved.
    ASSERT_TRUE(QDir().mkpath(path("taken-2.png")));
    // Capture 2 goes wrong in both cases, at different stages: in one its picture never arrives in
    // full, in the other it arrives and matches but cannot be written.
    const struct {
        const char* name;
        QStringList target;  // tavrin-target's options
        QString output;
        QString failedEnd;   // how capture 2's exchange ended
        QString failedSays;  // the start of the words printed for capture 2
        // Null where there was no picture to compare, true where the comparison took place before
        // the save failed. The expected count of compared pictures is derived from this too.
        QJsonValue failedMatches;
    } cases[] = {
        {"not captured",
         {"--fault-only", "2", "--stop-after", "1000"},
         path("cut-%d.png"),
         "short",
         "Capture stopped: 1000 of 307200 screen bytes arrived in time; then the line was silent for 0.2 s.",
         QJsonValue::Null},
        {"not saved", {}, path("taken-%d.png"), "complete", "Capture 2 was not saved: ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts its own target with its own options, so the fixture's target plays no
        // part in these runs.
        TargetProcess faulty(c.target);
        ASSERT_TRUE(faulty.port.startsWith("/dev/")) << faulty.port.toStdString();
        // The --silence value of 0.2 reappears in the expected words "silent for 0.2 s", so the
        // two must be changed together.
        const RunResult r =
            run(TAVRIN_CAPTURE_PATH, {"--port", faulty.port, "--count", "3", "--expect", path("golden.png"), "--output",
                                      c.output, "--json", "--silence", "0.2"});
        // One failed capture decides the status of the whole series, even though the other two
        // match.
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        const QJsonObject series = QJsonDocument::fromJson(r.out.toUtf8()).object();
        EXPECT_EQ(series["failed"].toInt(), 1) << r.out.toStdString();
        // With no picture from capture 2 only captures 1 and 3 are compared, giving 2. When it
        // merely could not be saved, all 3 are.
        EXPECT_EQ(series["compared"].toInt(), c.failedMatches.isNull() ? 2 : 3);
        EXPECT_EQ(series["expected"].toString(), path("golden.png"));
        const QJsonArray captures = series["captures"].toArray();
        // Fatal, so that the loop below never asks for an entry that is not there.
        ASSERT_EQ(captures.size(), 3) << r.out.toStdString();
        for (int i = 0; i < 3; ++i) {
            const QJsonObject entry = captures.at(i).toObject();
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(entry["capture"].toInt(), i + 1) << "in order";
            EXPECT_EQ(entry["expected"].toString(), path("golden.png"));
            EXPECT_EQ(entry["mask"], QJsonValue::Null);
            EXPECT_EQ(entry["tolerance"].toInt(), 0);
            if (i == 1) {
                EXPECT_EQ(entry["matches"], c.failedMatches);
                EXPECT_EQ(entry["output"], QJsonValue::Null);
                EXPECT_EQ(entry["end"].toString(), c.failedEnd);
                const QString said = entry["error"].toString();
                EXPECT_TRUE(said.startsWith(c.failedSays)) << said.toStdString();
                // `contains` on the list compares whole lines, so the JSON must carry exactly the
                // line that was printed, not a shortened or reworded one.
                EXPECT_TRUE(r.err.split(u'\n').contains(said)) << "the words printed: " << r.err.toStdString();
            } else {
                EXPECT_EQ(entry["matches"], true);
                // QString::replace changes the string it is called on, and the case is const, so a
                // copy is made: cut-%d.png becomes cut-1.png for i = 0.
                EXPECT_EQ(entry["output"].toString(), QString(c.output).replace("%d", QString::number(i + 1)));
                EXPECT_EQ(entry["end"].toString(), "complete");
                // A successful capture has no `error` key at all, unlike `mask` and `output`,
                // which are present as null when they have nothing to say.
                EXPECT_FALSE(entry.contains("error"));
                EXPECT_EQ(entry["differing"].toInt(), 0);
            }
        }
    }
}

// The target stops after 1000 bytes in a single capture without --count, so the JSON has the
// single form and not that of a series.
TEST_F(ExpectTest, ACaptureThatFailsStillPrintsOneJsonDocument)
{
    TargetProcess stopping({"--stop-after", "1000"});
    ASSERT_TRUE(stopping.ready());
    const RunResult r = run(TAVRIN_CAPTURE_PATH,
                            {"--port", stopping.port, "--expect", path("golden.png"), "--json", "--silence", "0.2"});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(r.out.toUtf8()).object();
    // Null sets "nothing was compared" apart from false, "compared and different". The check also
    // covers the document itself: fromJson gives an empty one when other text follows the JSON,
    // and `matches` would then be undefined.
    EXPECT_EQ(json["matches"], QJsonValue::Null) << r.out.toStdString();
    EXPECT_EQ(json["error"].toString(), "no picture was captured");
}

// The first run stores what the target sent. The later runs are started directly with --from-raw
// and no --port, so the verdict must come from the file alone.
TEST_F(ExpectTest, ACaptureFileIsComparedWithoutAPort)
{
    ASSERT_EQ(capture({"--raw", path("frame.raw"), "--output", path("a.png")}).exitCode, 0);
    // (639, 479) is the last pixel of the last row, so a comparison that stopped a row or a column
    // early would miss it and exit with 0.
    const QString corner = edited("corner.png", [](Frame& p) { brighten(p, {639, 479, 1, 1}, 50); });
    const struct {
        QString expected;
        int exitCode;
    } cases[] = {{path("golden.png"), 0}, {corner, 3}};
    for (const auto& c : cases) {
        const RunResult r = run(TAVRIN_CAPTURE_PATH, {"--from-raw", path("frame.raw"), "--expect", c.expected});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.expected.toStdString() << ": " << r.err.toStdString();
    }
}

// A known-good picture is read right in every format and row order a user
// may hold it in, or refused with the reason, never misread.
TEST_F(ExpectTest, EveryKindOfKnownGoodPictureIsReadRightOrRefused)
{
    // The capture is stored once and every case reads that file, so only the format of the
    // known-good picture varies between the runs.
    ASSERT_EQ(capture({"--raw", path("frame.raw"), "--output", path("a.png")}).exitCode, 0);
    // Written by another library's encoders, as a user's pictures would be.
    const QImage rgb(golden.rgb.data(), golden.width, golden.height, int(golden.rowBytes()), QImage::Format_RGB888);
    // `rgb` does not own its pixels. This QImage constructor uses the buffer it is given, so
    // `golden` must outlive it, and the row length is passed along to match that buffer.
    ASSERT_TRUE(rgb.save(path("bottom-up.bmp"), "BMP"));
    ASSERT_TRUE(rgb.save(path("golden.ppm"), "PPM"));
    ASSERT_TRUE(rgb.save(path("golden.tif"), "TIFF"));
    // Grey drops the colours, so this file is expected to be read but to differ: status 3, not the
    // 2 of a refusal.
    ASSERT_TRUE(rgb.convertToFormat(QImage::Format_Grayscale8).save(path("grey.pgm"), "PGM"));
    ASSERT_TRUE(rgb.save(path("golden.jpg"), "JPEG", 100));
    // An indexed picture holds at most 256 colours, and its case allows no tolerance. The exact
    // match therefore depends on the test screen staying within that number.
    ASSERT_TRUE(rgb.convertToFormat(QImage::Format_Indexed8).save(path("indexed.png"), "PNG"));
    // The same rows top-down, as a negative height says.
    QByteArray bmp = test::fileBytes(path("bottom-up.bmp"));
    // 54 bytes are the 14-byte file header and the 40-byte information header. Rows of 640 * 3 =
    // 1920 bytes are a multiple of 4 and need no padding. The slicing below relies on both, so any
    // other layout must stop the test here.
    ASSERT_EQ(bmp.size(), 54 + 640 * 480 * 3);
    QByteArray topDown = bmp.left(54);
    // The height is a signed little-endian number at offset 22. -480 is FFFFFE20 in hexadecimal,
    // so the loop writes the bytes 20, FE, FF, FF. The cast to unsigned keeps the shifts free of
    // the sign.
    const qint32 height = -480;
    for (int i = 0; i < 4; ++i)
        topDown[22 + i] = char(quint32(height) >> (8 * i) & 0xFF);
    // A bottom-up file stores the top row last, so copying from row 479 down to row 0 puts the top
    // row first.
    for (int row = 479; row >= 0; --row)
        topDown += bmp.mid(54 + row * 640 * 3, 640 * 3);
    ASSERT_TRUE(test::writeFile(path("top-down.bmp"), topDown));
    // A 640 x 480 TGA: no format Tavrin reads golden pictures in.
    QByteArray tga(18, '\0');
    // Type 2 is uncompressed true colour. Width and height follow in little-endian pairs, 640 as
    // 80 02 and 480 as E0 01 in hexadecimal, then 24 bits a pixel. The header is well formed, so
    // the refusal is about the format and not about a damaged file.
    tga[2] = 2;
    tga[12] = char(640 & 0xFF);
    tga[13] = char(640 >> 8);
    tga[14] = char(480 & 0xFF);
    tga[15] = char(480 >> 8);
    tga[16] = 24;
    tga += QByteArray(640 * 480 * 3, '\x40');
    ASSERT_TRUE(test::writeFile(path("golden.tga"), tga));

    const struct {
        const char* file;
        // The JPEG's tolerance of 255 is the largest difference two bytes can have, so that case
        // cannot fail on colour. It shows that the picture is decoded and has the right size.
        QStringList extra;
        int exitCode;
        const char* says;
    } cases[] = {
        {"golden.png", {}, 0, "all 307,200 compared pixels match"},
        {"indexed.png", {}, 0, "all 307,200 compared pixels match"},
        {"bottom-up.bmp", {}, 0, "all 307,200 compared pixels match"},
        {"top-down.bmp", {}, 0, "all 307,200 compared pixels match"},
        {"golden.ppm", {}, 0, "all 307,200 compared pixels match"},
        {"golden.tif", {}, 0, "all 307,200 compared pixels match"},
        {"grey.pgm", {}, 3, "pixels differ"},
        // Read at its size; JPEG keeps colours only approximately.
        {"golden.jpg", {"--tolerance", "255"}, 0, "all 307,200 compared pixels match"},
        {"golden.tga", {}, 2, "is not a PNG, BMP, PPM, PGM, TIFF or JPEG picture"},
    };
    for (const auto& c : cases) {
        const RunResult r =
            run(TAVRIN_CAPTURE_PATH, QStringList{"--from-raw", path("frame.raw"), "--expect", path(c.file)} + c.extra);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.file << ": " << r.err.toStdString();
        // Verdicts and refusals are looked for in both streams together, so the case does not
        // depend on which one carries the words.
        EXPECT_TRUE((r.out + r.err).contains(QString::fromLatin1(c.says)))
            << c.file << ": " << (r.out + r.err).toStdString();
    }
}

// Each case is one mistake in the options or in a file they name. All must end with status 2, a
// fitting reason, and no sign that the port was opened.
TEST_F(ExpectTest, BadExpectationsAreRefusedBeforeThePortOpens)
{
    ASSERT_TRUE(save(Frame(320, 240), "small.png"));
    // The name is what golden%d.png gives for capture 1, so the series would overwrite its own
    // known-good picture.
    ASSERT_TRUE(QFile::copy(path("golden.png"), path("golden1.png")));
    const Frame white = filled(golden.width, golden.height, {255, 255, 255});
    // The mask is valid and leaves nothing out, so only its name can cause the refusal:
    // mask-%d.png reaches it at capture 7. That case passes --count 0, which therefore must not be
    // taken as a series with no captures.
    ASSERT_TRUE(save(white, "mask-7.png"));
    ASSERT_TRUE(save(white, "short.bmp"));
    // Cuts 5 rows of 1920 bytes, 9600 in all, off the end. The headers stay whole and still
    // promise 480 rows, so the loss shows only when the file's length or its pixels are checked.
    ASSERT_TRUE(QFile::resize(path("short.bmp"), QFileInfo(path("short.bmp")).size() - 5 * 640 * 3));
    // Darker than mid-grey: every pixel left out.
    ASSERT_TRUE(save(filled(golden.width, golden.height, {127, 127, 127}), "black.png"));
    ASSERT_TRUE(test::writeFile(path("text.png"), "not a picture"));
    const struct {
        const char* name;
        QStringList args;
        // A fragment that belongs to this one mistake, so a refusal for some other reason does not
        // pass. In the case of y-%d.png and y-%01d.png the patterns differ as text, but both give
        // y-1.png for capture 1.
        QString says;
    } cases[] = {
        {"another size", {"--expect", path("small.png")}, "is 320 x 240; the target's frame is 640 x 480"},
        {"a mask of another size", {"--expect", path("golden.png"), "--mask", path("small.png")}, "--mask"},
        {"no such file", {"--expect", path("missing.png")}, "No such file or directory"},
        {"not a picture", {"--expect", path("text.png")}, "is not a PNG, BMP, PPM, PGM, TIFF or JPEG picture"},
        {"a tolerance out of range", {"--expect", path("golden.png"), "--tolerance", "256"}, "from 0 to 255"},
        {"a tolerance alone", {"--tolerance", "3", "--output", path("x.png")}, "--tolerance needs --expect"},
        {"a diff alone", {"--diff", path("d.png"), "--output", path("x.png")}, "--diff needs --expect"},
        {"the output over the golden picture",
         {"--expect", path("golden.png"), "--output", path("golden.png")},
         "name the same file"},
        {"the diff over the golden picture",
         {"--expect", path("golden.png"), "--diff", path("golden.png")},
         "name the same file"},
        {"a series' diff without a counter",
         {"--count", "2", "--expect", path("golden.png"), "--diff", dir.path()},
         "needs a name with one counter"},
        // A series writes names made from a pattern: none of them may be the
        // known-good picture, the mask, or each other.
        {"a series' diff over the golden picture",
         {"--count", "1", "--expect", path("golden1.png"), "--diff", path("golden%d.png")},
         "is the known-good picture or the mask"},
        {"a series' pictures over the mask",
         {"--count", "0", "--expect", path("golden.png"), "--mask", path("mask-7.png"), "--output",
          path("mask-%d.png")},
         "would be written as capture 7's picture"},
        {"a series' pictures and diffs under one name",
         {"--count", "2", "--expect", path("golden.png"), "--output", path("y-%d.png"), "--diff", path("y-%01d.png")},
         "--output and --diff both name"},
        {"a mask that hides everything",
         {"--expect", path("golden.png"), "--mask", path("black.png")},
         "so no pixel would be compared"},
        {"a mask cut short", {"--expect", path("golden.png"), "--mask", path("short.bmp")}, "it is cut short"},
    };
    // Read before the first case, because several of them name golden.png, or a pattern close to
    // it, as a file to write.
    const QByteArray goldenBytes = test::fileBytes(path("golden.png"));
    for (const auto& c : cases) {
        // The options include the port of a working target, so a missing or dead port cannot be
        // what gets the command refused.
        const RunResult r = capture(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << c.name << ": " << r.err.toStdString();
        // The order is judged by this message: a run that opened the port first and refused
        // afterwards would have printed it.
        EXPECT_FALSE(r.err.contains("COM Port open successful.")) << c.name << ": the port was opened";
    }
    EXPECT_EQ(test::fileBytes(path("golden.png")), goldenBytes) << "the known-good picture is never written";
}

}  // namespace
}  // namespace tavrin
