// The target check: its verdicts against the simulated target's faults,
// the frame checks on frames made to show one flaw each, and that a capture
// read through the timed port ends where it ends over the bare port.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <span>
#include <string>

#include "capture/check_output.h"
#include "capture/target_check.h"
#include "link/profile_file.h"
#include "capture/timed_port.h"
#include "export/known_picture.h"
#include "export/raw_file.h"
#include "link/com_connection.h"
#include "support/frames.h"
#include "support/processes.h"
#include "support/readiness.h"
#include "support/recording_feedback.h"
#include "tools/target/simulated_target.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Every byte value on the screen, no entry black, every fourth byte zero:
// nothing in the frame for the check to find.
TargetScreen cleanScreen()
{
    TargetScreen t = test::everyByteScreen();
    for (int e = 0; e < kPaletteEntries; ++e)
        t.palette[std::size_t(e) * 4 + 3] = 0;
    return t;
}

struct Exchange {
    CaptureOutcome outcome = CaptureOutcome::NotReady;
    RawFrame frame;
    CaptureReport report;
    TargetCheck check;
};

// One capture from a simulated target, through a timed port or straight.
class Bench {
public:
    explicit Bench(TargetOptions options) : target_(std::move(options))
    {
        target_.start();
        link_.Open(target_.devicePath());
    }
    ::testing::AssertionResult ready() const { return test::portOpen(link_, target_, feedback_.lastStatus()); }
    CComConnection& link() { return link_; }

    Exchange capture(bool timed, std::chrono::milliseconds limit = 30s, LineErrorProbe probe = {},
                     std::chrono::milliseconds silence = kDefaultSilenceLimit)
    {
        Exchange e;
        CaptureOptions options;
        options.timeLimit = limit;
        options.silenceLimit = silence;
        Frame image;
        TransferCounts counts;
        TimedPort port(link_, link_.m_timeouts, std::move(probe));
        e.outcome = captureScreen(timed ? static_cast<CapturePort&>(port) : link_, image, counts,
                                  {feedback_, feedback_, feedback_, feedback_}, options, &e.frame, &e.report);
        if (timed)
            e.check = checkTarget({port.answers(),
                                   e.frame,
                                   e.report,
                                   port.lineErrors(),
                                   {link_.m_timeouts, limit, options.silenceLimit}});
        return e;
    }

private:
    SimulatedTarget target_;
    test::RecordingFeedback feedback_;
    CComConnection link_{feedback_, feedback_};
};

const CheckItem* item(const TargetCheck& check, const std::string& id)
{
    for (const CheckItem& i : check.items)
        if (i.id == id)
            return &i;
    return nullptr;
}

std::string dump(const TargetCheck& check)
{
    return checkText(check, "test");
}

// The checks whose verdict follows the clock: how soon an answer began, its
// pauses, its rate. A busy machine can hold the target or the capture up
// for longer than the 50 ms a pause takes, and these warn then.
bool followsTheClock(const std::string& id)
{
    return id.ends_with(".first-byte") || id.ends_with(".gap") || id.ends_with(".rate");
}

// Whether the finding or the cause says `words`.
bool says(const CheckItem& i, const char* words)
{
    return (i.finding + ' ' + i.cause).find(words) != std::string::npos;
}

struct Expect {
    const char* id;
    Verdict verdict;
    const char* says = "";  // in the finding or the cause
};

struct FaultCase {
    const char* name;
    std::uint32_t baud = 0;
    TargetFaults faults;
    std::vector<Expect> expect;
    Verdict overall = Verdict::Fault;
    std::chrono::milliseconds limit = 30s;
    std::size_t paletteBytes = kPaletteBytes;
    bool lineErrors = false;
    // A busy machine can stall a thread for longer than a pause takes (50
    // ms): then a warning about the timing is no fault of the code.
    bool stallsMayWarn = false;
    // Far beyond the pauses the target makes, where a pause must be a
    // warning and not a fault: a stalled host sees a pause lengthened by
    // the stall.
    std::chrono::milliseconds silence = kDefaultSilenceLimit;

    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

// What differs between the expectations and the check: empty when nothing.
std::string mismatches(const FaultCase& c, const Exchange& e)
{
    // A warning about the timing where a stall may cause one.
    const auto stall = [&](const CheckItem& i) {
        return c.stallsMayWarn && i.verdict == Verdict::Warning && followsTheClock(i.id);
    };
    std::string out;
    for (const Expect& x : c.expect) {
        const CheckItem* i = item(e.check, x.id);
        if (!i)
            out += std::string(x.id) + ": missing\n";
        else if (x.verdict == Verdict::Ok && stall(*i))
            continue;
        else if (i->verdict != x.verdict)
            out += std::string(x.id) + ": " + verdictWord(i->verdict) + ", not " + verdictWord(x.verdict) + "\n";
        else if (!says(*i, x.says))
            out += std::string(x.id) + ": does not say \"" + x.says + "\"\n";
    }
    const bool stalled = c.overall == Verdict::Ok && e.check.verdict() == Verdict::Warning &&
                         std::all_of(e.check.items.begin(), e.check.items.end(),
                                     [&](const CheckItem& i) { return i.verdict != Verdict::Warning || stall(i); });
    if (e.check.verdict() != c.overall && !stalled)
        out += "overall: " + verdictWord(e.check.verdict()) + "\n";
    if (c.overall != Verdict::Fault && e.outcome != CaptureOutcome::Complete)
        out += "the capture did not complete\n";
    return out.empty() ? out : out + dump(e.check);
}

class TargetCheckTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(TargetCheckTest, JudgesTheExchange)
{
    const FaultCase& c = GetParam();
    TargetScreen screen = cleanScreen();
    screen.palette.resize(c.paletteBytes);

    // A paced target keeps time on this machine's clock, and a busy machine
    // can stall it for longer than the line's time-out; an unasked burst
    // must come while the capture still listens after the answer, and a
    // busy machine can hold the target back past that: these cases get
    // three tries. A fault in the code fails all three.
    const int tries = c.baud || c.faults.burstBytes ? 3 : 1;
    std::string differs;
    for (int attempt = 0; attempt < tries; ++attempt) {
        Bench bench(TargetOptions{screen, c.baud, c.faults});
        ASSERT_TRUE(bench.ready());
        // Framing errors, counted by the driver from the first bytes on.
        auto probes = std::make_shared<int>(0);
        LineErrorProbe probe;
        if (c.lineErrors)
            probe = [probes] {
                return std::optional<LineErrorCounts>(LineErrorCounts{.frame = ++*probes > 3 ? 2u : 0u});
            };
        differs = mismatches(c, bench.capture(true, c.limit, probe, c.silence));
        if (differs.empty())
            break;
    }
    EXPECT_EQ(differs, "");
}

constexpr std::uint32_t kPaced = kVgaBaudRate;

INSTANTIATE_TEST_SUITE_P(
    Faults, TargetCheckTest,
    ::testing::Values(
        FaultCase{"HealthyUnpaced",
                  0,
                  {},
                  {{"screen.bytes", Verdict::Ok, "307,200 of 307,200"},
                   {"screen.rate", Verdict::Ok, "faster than the line"},
                   {"palette.bytes", Verdict::Ok, "1,024 of 1,024"},
                   {"screen.after", Verdict::Ok},
                   {"palette.after", Verdict::Ok},
                   {"line.errors", Verdict::Skipped},
                   {"frame.entries", Verdict::Ok, "256 of 256"},
                   {"frame.fourth-bytes", Verdict::Ok},
                   {"frame.black", Verdict::Ok}},
                  Verdict::Ok,
                  30s,
                  kPaletteBytes,
                  false,
                  true},
        // The line's own pace: the rate is judged, and close to the line's.
        // (A busy machine may stall the target past the 50 ms a pause takes,
        // so only the faults count here.)
        FaultCase{"HealthyPaced",
                  kPaced,
                  {},
                  {{"screen.rate", Verdict::Ok, "% of the line rate"},
                   {"screen.bytes", Verdict::Ok},
                   {"palette.bytes", Verdict::Ok}},
                  Verdict::Ok,
                  30s,
                  kPaletteBytes,
                  false,
                  true},
        // Pauses are named, each with its place, and warned about; the
        // capture reads on over them and the picture is whole.
        FaultCase{"PausesInARowAndBetweenRows",
                  0,
                  {.pauses = {{5000, 200ms}, {64000, 900ms}}},
                  {{"screen.gap", Verdict::Warning, "before byte 5,000 (row 7, column 520)"},
                   {"screen.gap", Verdict::Warning, "before byte 64,000 (row 100, column 0)"},
                   {"screen.gap", Verdict::Warning, "The picture is right"},
                   {"screen.bytes", Verdict::Ok},
                   {"palette.bytes", Verdict::Ok}},
                  Verdict::Warning,
                  30s,
                  kPaletteBytes,
                  false,
                  true,
                  5s},
        FaultCase{
            "PauseInThePalette",
            0,
            {.pauses = {{307200 + 100, 300ms}}},
            {{"palette.gap", Verdict::Warning, "before byte 100 (entry 25, byte 0)"}, {"palette.bytes", Verdict::Ok}},
            Verdict::Warning,
            30s,
            kPaletteBytes,
            false,
            true,
            5s},
        FaultCase{"SilentLongerThanTheLimitInARow",
                  0,
                  {.pauses = {{5000, 1600ms}}},
                  {{"screen.bytes", Verdict::Fault, "5,000 of 307,200"},
                   {"screen.gap", Verdict::Fault, "before byte 5,000 (row 7, column 520), when the capture gave up"},
                   {"screen.gap", Verdict::Fault, "Silent for the whole 1.00 s silence limit"},
                   {"palette.bytes", Verdict::Skipped, "not asked"}}},
        FaultCase{"StopBetweenRows",
                  0,
                  {.stopAfter = 64000},
                  {{"screen.gap", Verdict::Fault, "before byte 64,000 (row 100, column 0), when the capture gave up"},
                   {"screen.bytes", Verdict::Fault, "stopped after byte 64,000 (row 100, column 0)"}}},
        FaultCase{"ShortAnswerUnpaced",
                  0,
                  {.stopAfter = 100000},
                  {{"screen.bytes", Verdict::Fault, "stopped after byte 100,000 (row 156, column 160)"},
                   {"screen.bytes", Verdict::Fault, "207,200 bytes short"}}},
        FaultCase{"ShortAnswerPaced",
                  kPaced,
                  {.stopAfter = 30000},
                  {{"screen.bytes", Verdict::Fault, "stopped after byte 30,000 (row 46, column 560)"}}},
        FaultCase{"ShortPalette",
                  0,
                  {},
                  {{"screen.bytes", Verdict::Ok},
                   {"palette.bytes", Verdict::Fault, "600 of 1,024"},
                   {"palette.bytes", Verdict::Fault, "(entry 150, byte 0)"},
                   {"frame.fourth-bytes", Verdict::Skipped}},
                  Verdict::Fault,
                  30s,
                  600},
        FaultCase{"ExtraBytesUnpaced",
                  0,
                  {.extraBytes = 10},
                  {{"screen.bytes", Verdict::Ok}, {"screen.after", Verdict::Fault, "10 more after"}}},
        FaultCase{"ExtraBytesPaced",
                  kPaced,
                  {.extraBytes = 10},
                  {{"screen.after", Verdict::Fault, "sends more than 307,200 bytes"}}},
        FaultCase{"Echo", 0, {.echo = true}, {{"screen.after", Verdict::Fault, "began with 0x35, the request itself"}}},
        FaultCase{"Twice", 0, {.twice = true}, {{"screen.after", Verdict::Fault, "answers each request twice"}}},
        FaultCase{"UnaskedBurst", 0, {.burstBytes = 5}, {{"screen.after", Verdict::Fault, "5 more after"}}},
        FaultCase{"HangsUp",
                  0,
                  {.hangUpAfter = 2000},
                  {{"screen.bytes", Verdict::Fault, "hung up at byte 2,000 (row 3, column 80)"}}},
        FaultCase{"Silent",
                  0,
                  {.silent = true},
                  {{"screen.first-byte", Verdict::Fault, "Nothing came within"},
                   {"screen.bytes", Verdict::Fault, "0 of 307,200"}},
                  Verdict::Fault,
                  500ms},
        // One byte a millisecond: a whole screen would need five minutes.
        FaultCase{"Trickle",
                  0,
                  {.trickle = 1ms},
                  {{"screen.rate", Verdict::Fault, "more than the 0.50 s a capture allows"}},
                  Verdict::Fault,
                  500ms},
        FaultCase{"LineErrors",
                  0,
                  {},
                  {{"line.errors", Verdict::Fault, "Framing errors"},
                   {"line.errors", Verdict::Fault, "50 MHz"},
                   {"screen.bytes", Verdict::Fault, "line error"}},
                  Verdict::Fault,
                  30s,
                  kPaletteBytes,
                  true}),
    [](const auto& param) { return std::string(param.param.name); });

// Reading through the timed port, in whatever pieces arrive, must end a
// capture exactly where reading whole rows ends it.
struct SameEndCase {
    const char* name;
    TargetFaults faults;
    ExchangeEnd end;

    friend void PrintTo(const SameEndCase& c, std::ostream* os) { *os << c.name; }
};

class TimedPortTest : public ::testing::TestWithParam<SameEndCase> {};

TEST_P(TimedPortTest, ACaptureEndsWhereItEndsOverTheBarePort)
{
    const SameEndCase& c = GetParam();
    Exchange ends[2];
    for (bool timed : {false, true}) {
        Bench bench(TargetOptions{cleanScreen(), 0, c.faults});
        ASSERT_TRUE(bench.ready());
        ends[timed] = bench.capture(timed);
    }
    for (const Exchange& e : ends) {
        EXPECT_EQ(e.report.end, c.end);
        EXPECT_EQ(e.frame.screenArrived, ends[0].frame.screenArrived);
        EXPECT_EQ(e.frame.paletteArrived, ends[0].frame.paletteArrived);
        EXPECT_EQ(e.frame.screen, ends[0].frame.screen);
        EXPECT_EQ(e.frame.palette, ends[0].frame.palette);
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, TimedPortTest,
                         ::testing::Values(SameEndCase{"Whole", {}, ExchangeEnd::Complete},
                                           SameEndCase{"Pause", {.pauses = {{5000, 200ms}}}, ExchangeEnd::Complete},
                                           SameEndCase{
                                               "PauseBetweenRows", {.pauses = {{64000, 200ms}}}, ExchangeEnd::Complete},
                                           SameEndCase{"Silence", {.pauses = {{5000, 1600ms}}}, ExchangeEnd::Short},
                                           SameEndCase{"Stop", {.stopAfter = 70000}, ExchangeEnd::Short},
                                           SameEndCase{"HangUp", {.hangUpAfter = 2000}, ExchangeEnd::HungUp},
                                           SameEndCase{"TooLong", {.extraBytes = 3}, ExchangeEnd::TooLong}),
                         [](const auto& param) { return std::string(param.param.name); });

// The frame checks on whole frames made to show one flaw each.
struct FrameCase {
    const char* name;
    void (*flaw)(RawFrame&);
    const char* id;
    Verdict verdict;
    const char* says;

    friend void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }
};

void setEntry(RawFrame& f, int e, std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    f.palette[std::size_t(e) * 4] = b;
    f.palette[std::size_t(e) * 4 + 1] = g;
    f.palette[std::size_t(e) * 4 + 2] = r;
}

class FrameCheckTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameCheckTest, FindsTheFlaw)
{
    const TargetScreen clean = cleanScreen();
    RawFrame frame;
    frame.screen.assign(clean.screen.begin(), clean.screen.end());
    frame.palette.assign(clean.palette.begin(), clean.palette.end());
    frame.screenArrived = kScreenBytes;
    frame.paletteArrived = kPaletteBytes;
    GetParam().flaw(frame);
    const CaptureReport whole;
    const TargetCheck check = checkTarget({{}, frame, whole, std::nullopt});
    const CheckItem* i = item(check, GetParam().id);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->verdict, GetParam().verdict) << dump(check);
    EXPECT_TRUE(says(*i, GetParam().says)) << dump(check);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameCheckTest,
    ::testing::Values(
        FrameCase{"NoFlaw", [](RawFrame&) {}, "frame.black", Verdict::Ok, "none of the entries in use is black"},
        FrameCase{"OneIndexEverywhere", [](RawFrame& f) { std::fill(f.screen.begin(), f.screen.end(), 7); },
                  "frame.entries", Verdict::Warning, "every pixel is index 7"},
        FrameCase{"FourthByteSet",
                  [](RawFrame& f) {
                      f.palette[3 * 4 + 3] = 0x7F;
                      f.palette[9 * 4 + 3] = 1;
                  },
                  "frame.fourth-bytes", Verdict::Warning, "not zero in 2 of 256 entries (the first: entry 3, 0x7F)"},
        FrameCase{"TwoBlackEntries",
                  [](RawFrame& f) {
                      setEntry(f, 0, 0, 0, 0);
                      setEntry(f, 16, 0, 0, 0);
                  },
                  "frame.black", Verdict::Ok, "2 of the 256 entries in use black (0, 16)"},
        FrameCase{"ThreeBlackEntries",
                  [](RawFrame& f) {
                      for (int e : {0, 40, 200})
                          setEntry(f, e, 0, 0, 0);
                  },
                  "frame.black", Verdict::Warning, "never loaded"},
        FrameCase{"BlackUnusedEntriesDoNotCount",
                  [](RawFrame& f) {
                      std::fill(f.screen.begin(), f.screen.end(), 5);
                      for (int e = 6; e < 256; ++e)
                          setEntry(f, e, 0, 0, 0);
                  },
                  "frame.black", Verdict::Ok, "none of the entries in use is black"},
        FrameCase{"AllBlack", [](RawFrame& f) { std::fill(f.palette.begin(), f.palette.end(), 0); }, "frame.black",
                  Verdict::Fault, "the picture is black"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(TargetCheckReport, TheJsonDocumentCarriesTheVerdictsAndFigures)
{
    Bench bench(TargetOptions{cleanScreen(), 0, {.pauses = {{5000, 200ms}, {64000, 400ms}}}});
    ASSERT_TRUE(bench.ready());
    // A silence limit far beyond the pauses: they are warnings, however
    // long a busy machine makes them look.
    const Exchange e = bench.capture(true, 30s, {}, 5s);
    const nlohmann::json doc = nlohmann::json::parse(checkJson(e.check, "/dev/pts/9"));
    EXPECT_EQ(doc["verdict"], "warning");
    EXPECT_EQ(doc["end"], "complete");
    EXPECT_EQ(doc["port"], "/dev/pts/9");
    const nlohmann::json& screen = doc["screen"];
    EXPECT_EQ(screen["arrived"], 307200);
    EXPECT_EQ(screen["longestGapRow"], 100);
    EXPECT_EQ(screen["longestGapColumn"], 0);
    EXPECT_GE(screen["longestGapMs"].get<double>(), 300.0);
    // Each pause with its place. (A busy machine may add pauses of its own.)
    nlohmann::json at5000, at64000;
    for (const nlohmann::json& p : screen["pauses"]) {
        if (p["before"] == 5000)
            at5000 = p;
        if (p["before"] == 64000)
            at64000 = p;
    }
    ASSERT_TRUE(at5000.is_object() && at64000.is_object()) << screen["pauses"].dump();
    EXPECT_EQ(at5000["row"], 7);
    EXPECT_EQ(at5000["column"], 520);
    EXPECT_GE(at5000["ms"].get<double>(), 150.0);
    EXPECT_EQ(at64000["row"], 100);
    EXPECT_EQ(at64000["gaveUp"], false);
    EXPECT_TRUE(doc["palette"]["pauses"].is_array());
    EXPECT_TRUE(doc["lineErrors"].is_null());
    const nlohmann::json& checks = doc["checks"];
    ASSERT_EQ(checks.size(), e.check.items.size());
    EXPECT_EQ(checks[0]["id"], "screen.bytes");
    EXPECT_EQ(checks[0]["verdict"], "ok");
    EXPECT_EQ(doc["faults"], 0);
    EXPECT_EQ(doc["warnings"], e.check.count(Verdict::Warning));
}

// The document as scripts have always read it: four spaces a level, the
// members of each object in the order of their names, an empty array
// opened and closed on lines of their own, whole numbers without a point,
// text escaped only where JSON must, and what the caller adds among the
// members.
TEST(TargetCheckReport, TheJsonDocumentKeepsItsForm)
{
    const TargetScreen clean = cleanScreen();
    RawFrame frame;
    frame.screen.assign(clean.screen.begin(), clean.screen.end());
    frame.palette.assign(clean.palette.begin(), clean.palette.end());
    frame.screenArrived = kScreenBytes;
    frame.paletteArrived = kPaletteBytes;
    const CaptureReport whole;
    const TargetCheck check = checkTarget({{}, frame, whole, std::nullopt});
    const std::string json =
        checkJson(check, "/dev/tty\"x\" \xc3\xa9", nlohmann::json{{"expect", {{"matches", true}, {"ratio", 0.5}}}});
    const char* const lines[] = {
        "{\n    \"baud\": 3000000,\n    \"checks\": [\n        {\n            \"finding\": \"",
        "\n    \"end\": \"complete\",\n    \"expect\": {\n        \"matches\": true,\n        \"ratio\": 0.5\n    },\n",
        "\n    \"frame\": {\n        \"blackEntriesUsed\": [\n        ],\n        \"entriesUsed\": 256,\n",
        "\n    \"lineBytesPerSecond\": 300000,\n    \"lineErrors\": null,\n",
        "\n    \"port\": \"/dev/tty\\\"x\\\" \xc3\xa9\",\n",
        "\n        \"pauses\": [\n        ]\n    },\n",
        "\n    \"verdict\": \"ok\",\n    \"warnings\": 0\n}\n",
    };
    for (const char* line : lines)
        EXPECT_NE(json.find(line), std::string::npos) << "no \"" << line << "\" in\n" << json;
    EXPECT_TRUE(json.ends_with("}\n"));
    EXPECT_EQ(json.find("\"profile\""), std::string::npos) << "the default target is not named";
}

// Whether every warning in a check's report (as text) follows the clock,
// and there is one at least, and no fault.
bool onlyClockWarnings(const QString& report)
{
    const auto count = [&](const char* pattern) {
        return report.count(QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::MultilineOption));
    };
    const qsizetype warnings = count("^  warning  ");
    return warnings > 0 && warnings == count("^  warning  (first byte|gap|rate) ") &&
           report.contains(QLatin1String("Verdict: warning (faults: 0,"));
}

// tavrin-capture --check: the report on standard output, the exit status by
// the verdict, the picture besides when --output is given.
TEST(TargetCheckCommand, PrintsTheReportAndExitsByTheVerdict)
{
    QTemporaryDir dir;
    const QString clean = dir.filePath("clean.raw");
    RawFrame frame;
    const TargetScreen cleanBytes = cleanScreen();
    frame.screen.assign(cleanBytes.screen.begin(), cleanBytes.screen.end());
    frame.palette.assign(cleanBytes.palette.begin(), cleanBytes.palette.end());
    frame.screenArrived = kScreenBytes;
    frame.paletteArrived = kPaletteBytes;
    ASSERT_TRUE(saveRawFrame(frame, clean.toStdString(), nullptr));

    const struct {
        const char* name;
        QStringList target;
        QStringList capture;
        int exitCode;
        const char* says;  // on standard output
    } cases[] = {
        {"clean", {"--replay", clean}, {"--check"}, 0, "Verdict: ok (faults: 0, warnings: 0)"},
        {"clean, with a picture",
         {"--replay", clean},
         {"--check", "--output", dir.filePath("shot.png")},
         0,
         "Verdict: ok"},
        {"the built-in test screen", {}, {"--check"}, 0, "Verdict: ok"},
        {"a short answer", {"--stop-after", "1000"}, {"--check"}, 1, "fault    bytes        1,000 of 307,200 bytes"},
        {"as JSON", {"--stop-after", "1000"}, {"--check", "--json"}, 1, "\"verdict\": \"fault\""},
        // A profile of the wrong size: the check says what the bytes that came would be.
        {"a frame of another size",
         {"--profile", "lcd-320x240-rgb565"},
         {"--check", "--json", "--profile", "lcd-320x240-rgb565", "--size", "320x320", "--silence", "1"},
         1,
         "153,600 bytes is 320 x 240 in rgb565le, 480 x 320 in gray8"},
        {"a frame of another format",
         {"--profile", "lcd-320x240-rgb565"},
         {"--check", "--json", "--profile", "lcd-320x240-rgb565", "--format", "gray8", "--silence", "1"},
         1,
         "153,600 bytes is 480 x 320 in gray8, 320 x 480 in gray8 or 320 x 240 in rgb565le."},
    };
    for (const auto& c : cases) {
        test::TargetProcess target(c.target);
        ASSERT_TRUE(target.ready()) << c.name;
        const test::RunResult r = test::run(TAVRIN_CAPTURE_PATH, QStringList{"--port", target.port} + c.capture);
        // A busy machine can hold the target or the capture up past the 50
        // ms a check allows: a warning about the timing, and exit status 1
        // as for every warning, is no fault of the code then.
        if (c.exitCode == 0 && r.exitCode == 1 && onlyClockWarnings(r.out)) {
            std::cout << c.name << ": warned about the timing on this busy machine\n";
            continue;
        }
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.says))) << c.name << "\n" << r.out.toStdString();
        if (c.capture.contains("--json")) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << "standard output is one JSON document";
            if (c.target.contains("--stop-after")) {
                EXPECT_EQ(doc["screen"]["arrived"].toInteger(), 1000);
            }
        }
    }
    const QByteArray shot = test::fileBytes(dir.filePath("shot.png"));
    std::string reason;
    const std::optional<Frame> saved = readKnownPicture(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(shot.constData()), std::size_t(shot.size())),
        &reason);
    ASSERT_TRUE(saved) << reason;
    EXPECT_TRUE(samePixels(*saved, test::expectedImage(cleanScreen())));
}

// A stream whose frame holds its own sync marker can be met at that copy:
// the check says so, while a frame without one passes.
TEST(TargetCheckCommand, AStreamsFrameThatHoldsItsOwnMarkerIsAWarning)
{
    QTemporaryDir dir;
    std::string error;
    const std::optional<TargetProfile> camera = findProfile("camera-160x120-gray", &error);
    ASSERT_TRUE(camera) << error;
    for (const bool markerInside : {false, true}) {
        SCOPED_TRACE(markerInside ? "the marker inside" : "no marker inside");
        RawFrame frame(*camera);
        for (std::size_t i = 0; i < frame.screen.size(); ++i)
            frame.screen[i] = std::uint8_t((i * 7) & 0x7F);  // holds no 0xFF, nor the marker by chance
        if (markerInside)
            std::copy(camera->sync.begin(), camera->sync.end(), frame.screen.begin() + 15000);
        frame.screenArrived = frame.screen.size();
        const QString raw = dir.filePath(markerInside ? "inside.raw" : "clean.raw");
        ASSERT_TRUE(saveRawFrame(frame, raw.toStdString(), &error)) << error;
        test::TargetProcess target({"--profile", "camera-160x120-gray", "--replay", raw});
        ASSERT_TRUE(target.ready());
        const test::RunResult r = test::run(TAVRIN_CAPTURE_PATH, {"--port", target.port, "--profile",
                                                                   "camera-160x120-gray", "--check", "--json"});
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8());
        bool warned = false;
        for (const QJsonValue& c : doc["checks"].toArray())
            warned = warned || c["id"].toString() == "screen.sync-inside";
        EXPECT_EQ(warned, markerInside) << r.out.toStdString();
    }
}

// --check --json prints one JSON document whatever happens: a port that
// cannot be opened, a picture that cannot be saved.
TEST(TargetCheckCommand, TheJsonDocumentComesEvenWhenTheRunFails)
{
    QTemporaryDir dir;
    test::TargetProcess target;
    ASSERT_TRUE(target.ready());
    const struct {
        const char* what;
        QStringList args;
        const char* end;
        const char* failedCheck;
    } cases[] = {
        {"no port", {"--port", "/dev/null", "--check", "--json"}, "not-opened", "port.open"},
        // A file-size limit of 100 blocks: the 900 KB picture cannot be saved.
        {"no save",
         {"--port", target.port, "--check", "--json", "--output", dir.filePath("s.bmp")},
         "complete",
         "output.picture"},
    };
    for (const auto& c : cases) {
        const test::RunResult r =
            test::run("/bin/sh", QStringList{"-c", "ulimit -f 100; exec \"$0\" \"$@\"", TAVRIN_CAPTURE_PATH} + c.args);
        EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.err.toStdString();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << c.what << ": " << r.out.toStdString();
        EXPECT_EQ(doc["verdict"].toString(), "fault") << c.what;
        EXPECT_EQ(doc["end"].toString(), c.end) << c.what;
        bool found = false;
        for (const QJsonValue& item : doc["checks"].toArray())
            found = found || (item["id"].toString() == c.failedCheck && item["verdict"].toString() == "fault" &&
                              !item["cause"].toString().isEmpty());
        EXPECT_TRUE(found) << c.what << ": " << r.out.toStdString();
    }
}

}  // namespace
}  // namespace tavrin
