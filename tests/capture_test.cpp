// Whole captures from the simulated target over real pseudo-terminals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/screen_capture.h"
#include "capture/texts.h"
#include "link/com_connection.h"
#include "support/frames.h"
#include "support/pty_fixture.h"
#include "support/readiness.h"
#include "support/recording_feedback.h"
#include "support/scripted_port.h"
#include "tools/target/simulated_target.h"
#include "tools/target/target_screen.h"

namespace tavrin {
namespace {

class CaptureTest : public ::testing::Test {
protected:
    void startTarget(TargetOptions options)
    {
        served = options.screen;
        target = std::make_unique<SimulatedTarget>(std::move(options));
        ASSERT_TRUE(test::targetMade(*target));
        target->start();
    }
    void startTarget(TargetFaults faults = {}) { startTarget(TargetOptions{test::everyByteScreen(), 0, faults}); }
    void open()
    {
        link.Open(target->devicePath());
        ASSERT_TRUE(test::portOpen(link, *target, feedback.lastStatus()));
        feedback.statuses.clear();
    }
    CaptureOutcome capture() { return captureScreen(link, image, counts, {feedback, feedback, feedback, feedback}); }

    TargetScreen served;
    std::unique_ptr<SimulatedTarget> target;
    test::RecordingFeedback feedback;
    CComConnection link{feedback, feedback};
    Frame image;
    TransferCounts counts;
};

TEST_F(CaptureTest, CapturedImageEqualsWhatTheTargetShows)
{
    startTarget();
    open();
    ASSERT_EQ(capture(), CaptureOutcome::Complete) << feedback.lastStatus();
    EXPECT_EQ(feedback.statuses,
              (std::vector<std::string>{text::kCapturing, "640 characters read into screen buffer",
                                        "1024 characters read into palette", text::kCaptureComplete}));
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 480);
    EXPECT_TRUE(samePixels(image, test::expectedImage(served)));
    // The indices as sent, for a picture saved with the target's own colour numbers.
    EXPECT_EQ(image.indices, served.screen);
    EXPECT_EQ(image.palette.size(), std::size_t(kPaletteEntries));
    ASSERT_EQ(feedback.shown.size(), 1u);
    EXPECT_TRUE(samePixels(feedback.shown[0], image));
    EXPECT_EQ(counts.bytesRead, 1024u);
    EXPECT_EQ(counts.bytesWritten, 1u);
}

TEST_F(CaptureTest, TheBuiltInTestScreenArrivesIntact)
{
    startTarget(TargetOptions{makeTestScreen(), 0, {}});
    open();
    ASSERT_EQ(capture(), CaptureOutcome::Complete);
    EXPECT_TRUE(samePixels(image, test::expectedImage(served)));
}

TEST_F(CaptureTest, ProgressSweepsOnceARow)
{
    startTarget();
    open();
    ASSERT_EQ(capture(), CaptureOutcome::Complete);
    EXPECT_EQ(feedback.rangeLower, 0);
    EXPECT_EQ(feedback.rangeUpper, 479);
    EXPECT_EQ(feedback.step, 1);
    EXPECT_EQ(feedback.steps, 480);
}

TEST_F(CaptureTest, EveryCaptureReplacesTheImage)
{
    startTarget();
    open();
    ASSERT_EQ(capture(), CaptureOutcome::Complete);
    image = Frame();
    ASSERT_EQ(capture(), CaptureOutcome::Complete);
    EXPECT_TRUE(samePixels(image, test::expectedImage(served)));
    EXPECT_EQ(target->screensServed(), 2u);
}

TEST_F(CaptureTest, RefusedWithoutAnOpenPort)
{
    startTarget();
    EXPECT_EQ(capture(), CaptureOutcome::NotReady);
    open();
    link.Close();
    feedback.statuses.clear();
    EXPECT_EQ(capture(), CaptureOutcome::NotReady);
    EXPECT_EQ(feedback.messages, (std::vector<std::string>{text::kOpenPortFirst, text::kOpenPortFirst}));
    EXPECT_TRUE(feedback.statuses.empty());
    EXPECT_EQ(target->screensServed(), 0u) << "no request may be sent";
}

TEST_F(CaptureTest, StaleBytesFromBeforeTheOpenAreThrownAway)
{
    TargetFaults faults;
    faults.staleBytes = 300;
    startTarget(faults);
    open();
    ASSERT_EQ(capture(), CaptureOutcome::Complete);
    EXPECT_TRUE(samePixels(image, test::expectedImage(served)));
}

// A host that forgets to make the line raw must fail against the target:
// the tty turns carriage returns into line feeds, and its line editing
// swallows control characters.
TEST_F(CaptureTest, ACookedLineCorruptsTheCapture)
{
    TargetScreen screen{std::vector<std::uint8_t>(kScreenBytes, 0x0D), std::vector<std::uint8_t>(kPaletteBytes)};
    screen.palette[0x0D * 4 + 2] = 0xFF;  // carriage return: red
    screen.palette[0x0A * 4 + 1] = 0xFF;  // line feed: green
    startTarget(TargetOptions{screen, 0, {}});
    open();
    ASSERT_TRUE(link.m_hComm.setState(link.m_dcbSaved).ok());  // back to the tty's cooked default
    const auto outcome = capture();
    EXPECT_TRUE(outcome != CaptureOutcome::Complete || !samePixels(image, test::expectedImage(served)));
}

struct FaultCase {
    const char* name;
    TargetFaults faults;
    std::string statusStart;  // the text the capture must stop with

    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class CaptureFaultTest : public CaptureTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CaptureFaultTest, StopsWithAStatusThatSaysWhatArrivedAndKeepsTheEarlierImage)
{
    startTarget(GetParam().faults);
    open();
    const Frame earlier(16, 16);
    image = earlier;
    EXPECT_EQ(capture(), CaptureOutcome::Stopped);
    EXPECT_TRUE(feedback.lastStatus().starts_with(GetParam().statusStart)) << feedback.lastStatus();
    EXPECT_TRUE(samePixels(image, earlier));
    EXPECT_TRUE(feedback.shown.empty());
    EXPECT_EQ(target->palettesServed(), 0u) << "no palette request after a broken screen";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CaptureFaultTest,
    ::testing::Values(
        FaultCase{"Silent", {.silent = true}, "Capture stopped: 0 of 307200 screen bytes arrived"},
        FaultCase{"StopsMidRow", {.stopAfter = 100000}, "Capture stopped: 100000 of 307200 screen bytes arrived"},
        FaultCase{
            "StopsOnARowBoundary", {.stopAfter = 640 * 100}, "Capture stopped: 64000 of 307200 screen bytes arrived"},
        // Silence for longer than the limit ends an answer, inside a row or
        // between two, even though the rest would have come.
        FaultCase{"SilentLongerThanTheLimitInARow",
                  {.pauses = {{5000, std::chrono::milliseconds(1600)}}},
                  "Capture stopped: 5000 of 307200 screen bytes arrived in time; then the line was silent for 1 s."},
        FaultCase{"SilentLongerThanTheLimitBetweenRows",
                  {.pauses = {{640 * 100, std::chrono::milliseconds(1600)}}},
                  "Capture stopped: 64000 of 307200 screen bytes arrived in time; then the line was silent for 1 s."},
        FaultCase{
            "HangsUp", {.hangUpAfter = 2000}, "Capture stopped: the port hung up after 2000 of 307200 screen bytes"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(CaptureTest, AfterABrokenAnswerTheNextCaptureIsClean)
{
    // Every answer pauses for 1.5 s, longer than the 1 s silence limit, so
    // every capture stops there; the rest of its answer comes after all,
    // while the capture waits for the line to be quiet for the silence limit
    // again (by 2 s after the pause began). A capture that takes the rest of
    // the old answer for its own stops elsewhere, or says more arrived than
    // due.
    startTarget({.pauses = {{5000, std::chrono::milliseconds(1500)}}});
    open();
    for (int capture = 1; capture <= 2; ++capture) {
        feedback.statuses.clear();
        EXPECT_EQ(captureScreen(link, image, counts, {feedback, feedback, feedback, feedback}),
                  CaptureOutcome::Stopped);
        EXPECT_TRUE(feedback.lastStatus().starts_with("Capture stopped: 5000 of 307200 screen bytes arrived in time"))
            << "capture " << capture << ": " << feedback.lastStatus();
    }
}

// A capture cut short while the target still sends (the time limit, Stop,
// Ctrl+C): the rest of that answer must not be taken for the next one, which
// lets it pass first, whoever runs it. The rest goes on while the line has
// not been silent for the silence limit; a busy machine may hold the target
// up, so these captures allow a silence no busy machine reaches: the rule
// is the same, and the test does not depend on the host's pace.
TEST_F(CaptureTest, AfterACaptureCutShortTheNextOneLetsTheRestPass)
{
    startTarget(TargetOptions{test::everyByteScreen(), 3000000, {}});
    CancelSignal stop;
    link.setCancelSignal(&stop);
    open();
    const struct {
        const char* how;
        bool byCancel;
    } cases[] = {{"the time limit", false}, {"the cancel signal", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        CaptureOptions cutShort;
        cutShort.silenceLimit = std::chrono::seconds(10);
        if (!c.byCancel)
            cutShort.timeLimit = std::chrono::milliseconds(300);
        std::thread stopper;
        if (c.byCancel)
            stopper = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                stop.trigger();
            });
        EXPECT_EQ(captureScreen(link, image, counts, {feedback, feedback, feedback, feedback}, cutShort),
                  CaptureOutcome::Stopped);
        if (stopper.joinable())
            stopper.join();
        stop.clear();
        // The target is still sending the rest of its screen.
        CaptureOptions next;
        next.silenceLimit = std::chrono::seconds(10);
        ASSERT_EQ(captureScreen(link, image, counts, {feedback, feedback, feedback, feedback}, next),
                  CaptureOutcome::Complete)
            << feedback.lastStatus();
        EXPECT_TRUE(samePixels(image, test::expectedImage(served)));
    }
}

// A pause is no fault: the capture reads on where the answer paused, inside
// a row, between rows, in the palette, and the picture is right.
struct PauseCase {
    const char* name;
    std::vector<TargetPause> pauses;
    std::uint32_t baud = 0;

    friend void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }
};

class PausingTargetTest : public CaptureTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PausingTargetTest, TheCaptureReadsOnAndThePictureIsRight)
{
    startTarget(TargetOptions{test::everyByteScreen(), GetParam().baud, {.pauses = GetParam().pauses}});
    open();
    ASSERT_EQ(capture(), CaptureOutcome::Complete) << feedback.lastStatus();
    EXPECT_TRUE(samePixels(image, test::expectedImage(served)));
    EXPECT_EQ(feedback.steps, 480) << "one step a row, pauses or not";
}

using std::chrono::milliseconds;
INSTANTIATE_TEST_SUITE_P(Pauses, PausingTargetTest,
                         ::testing::Values(PauseCase{"InARow200ms", {{5000, milliseconds(200)}}},
                                           PauseCase{"InARow700ms", {{5000, milliseconds(700)}}},
                                           PauseCase{"BetweenRows200ms", {{640 * 100, milliseconds(200)}}},
                                           PauseCase{"BetweenRows700ms", {{640 * 100, milliseconds(700)}}},
                                           PauseCase{"BeforeTheFirstByte", {{0, milliseconds(700)}}},
                                           PauseCase{"InThePalette", {{307200 + 100, milliseconds(600)}}},
                                           PauseCase{"ManyPausesPaced",
                                                     {{1000, milliseconds(200)},
                                                      {64000, milliseconds(700)},
                                                      {200001, milliseconds(300)},
                                                      {307200, milliseconds(400)}},
                                                     3000000}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(CaptureTest, TheSilenceLimitHoldsForThePaletteToo)
{
    startTarget({.stopAfter = 307200 + 100});
    open();
    EXPECT_EQ(capture(), CaptureOutcome::Stopped);
    EXPECT_EQ(feedback.lastStatus(), "Capture stopped: 100 of 1024 palette bytes arrived in time; then the line was "
                                     "silent for 1 s. Check that the target is connected, powered and answering.");
    EXPECT_TRUE(image.isNull());
}

TEST_F(CaptureTest, LineErrorStopsTheCaptureAndTheNextOneStartsAfresh)
{
    startTarget();
    open();
    // One framing error, counted as soon as the first bytes came in.
    auto errors = std::make_shared<int>(0);
    link.m_hComm.setLineErrorCounter([errors](int) {
        return std::optional<LineErrorCounts>(LineErrorCounts{.frame = std::uint64_t((*errors)++ > 0)});
    });
    image = Frame(8, 8);
    const Frame earlier = image;
    ASSERT_EQ(capture(), CaptureOutcome::Stopped);
    EXPECT_TRUE(feedback.lastStatus().starts_with("Capture stopped: line error")) << feedback.lastStatus();
    EXPECT_NE(feedback.lastStatus().find("3,000,000 baud"), std::string::npos);
    EXPECT_TRUE(samePixels(image, earlier));

    ASSERT_EQ(capture(), CaptureOutcome::Complete) << feedback.lastStatus();
    EXPECT_TRUE(samePixels(image, test::expectedImage(served)));
}

// Nobody reads the other end, so the line's output fills up and the
// request cannot go out: the capture says so at once rather than waiting
// for an answer that cannot come.
TEST(CaptureWithoutATarget, ARequestThatCannotBeSentStopsTheCapture)
{
    test::PtyPair pty;
    ASSERT_TRUE(pty.ready());
    test::RecordingFeedback feedback;
    CComConnection link(feedback, feedback);
    link.Open(pty.path());
    ASSERT_TRUE(test::portOpen(link, feedback.lastStatus()));
    // Small writes: each may wait only 10 ms a byte once the line is full.
    const std::vector<std::uint8_t> filler(64, 0x55);
    TransferEnd end = TransferEnd::Complete;
    for (int i = 0; i < 100000 && end == TransferEnd::Complete; ++i)
        end = link.m_hComm.write(filler.data(), filler.size()).end;
    ASSERT_EQ(end, TransferEnd::TimedOut);

    Frame image;
    TransferCounts counts;
    EXPECT_EQ(captureScreen(link, image, counts, {feedback, feedback, feedback, feedback}), CaptureOutcome::Stopped);
    EXPECT_EQ(feedback.lastStatus(), text::kStoppedRequestNotSent);
    EXPECT_EQ(counts.bytesWritten, 0u);
    EXPECT_EQ(feedback.steps, 0);
}

TEST_F(CaptureTest, ShortPaletteStopsTheCaptureToo)
{
    TargetScreen screen = test::everyByteScreen();
    screen.palette.resize(600);
    startTarget(TargetOptions{screen, 0, {}});
    open();
    EXPECT_EQ(capture(), CaptureOutcome::Stopped);
    EXPECT_EQ(feedback.statuses.at(1), "640 characters read into screen buffer");
    EXPECT_TRUE(feedback.lastStatus().starts_with("Capture stopped: 600 of 1024 palette bytes"))
        << feedback.lastStatus();
    EXPECT_TRUE(image.isNull());
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// Targets whose answers are not exactly as long as due. Whatever they do,
// the capture ends with the right picture or with a status that says what
// went wrong, and a wrong picture is never reported complete.
struct OverlongCase {
    const char* name;
    TargetFaults faults;
    std::uint32_t baud;

    friend void PrintTo(const OverlongCase& c, std::ostream* os) { *os << c.name; }
};

class OverlongAnswerTest : public CaptureTest, public ::testing::WithParamInterface<OverlongCase> {};

TEST_P(OverlongAnswerTest, NeverReportsAWrongPictureComplete)
{
    startTarget(TargetOptions{test::everyByteScreen(), GetParam().baud, GetParam().faults});
    open();
    const Frame earlier(16, 16);
    const Frame right = test::expectedImage(served);
    for (int attempt = 0; attempt < 3; ++attempt) {
        image = earlier;
        feedback.statuses.clear();
        const CaptureOutcome outcome = capture();
        if (outcome == CaptureOutcome::Complete) {
            EXPECT_TRUE(samePixels(image, right)) << "attempt " << attempt << " reported a wrong picture complete";
        } else {
            EXPECT_EQ(outcome, CaptureOutcome::Stopped);
            EXPECT_TRUE(feedback.lastStatus().starts_with("Capture stopped:")) << feedback.lastStatus();
            EXPECT_TRUE(samePixels(image, earlier)) << "a stopped capture keeps the earlier picture";
        }
    }
}

TEST_P(OverlongAnswerTest, TheFirstCaptureSaysMoreArrivedThanDue)
{
    if (!GetParam().faults.pauses.empty())
        GTEST_SKIP() << "a silence breaks the first answer short instead";
    startTarget(TargetOptions{test::everyByteScreen(), GetParam().baud, GetParam().faults});
    open();
    EXPECT_EQ(capture(), CaptureOutcome::Stopped);
    EXPECT_TRUE(feedback.lastStatus().starts_with("Capture stopped: more than the")) << feedback.lastStatus();
}

INSTANTIATE_TEST_SUITE_P(Targets, OverlongAnswerTest,
                         ::testing::Values(OverlongCase{"OneByteTooLong", {.extraBytes = 1}, 0},
                                           OverlongCase{"OneByteTooLongPaced", {.extraBytes = 1}, 3000000},
                                           OverlongCase{"EchoesTheRequest", {.echo = true}, 0},
                                           OverlongCase{"AnswersTwice", {.twice = true}, 0},
                                           OverlongCase{"NoiseAfterEachAnswer", {.burstBytes = 64}, 0},
                                           // Silent past the limit, then the rest of the answer
                                           // comes, after the capture gave up on it.
                                           OverlongCase{"FallsSilentThenSendsTheRest",
                                                        {.pauses = {{100000, std::chrono::milliseconds(1500)}}},
                                                        3000000}),
                         [](const auto& param) { return std::string(param.param.name); });

// A target slower than the line rate its profile gives (a pseudo-terminal,
// or a USB device of its own, ignores the rate set): what follows its
// answer comes as far apart as its own bytes do, and is still heard before
// the capture counts as complete. Paced at 2,400 baud, its bytes are 4 ms
// apart, four times the quiet moment the profile's 3,000,000 baud would
// ask for; the capture waits 16 of its characters, 67 ms.
TEST_F(CaptureTest, ATargetSlowerThanItsLineRateIsHeardOutAfterItsAnswer)
{
    TargetProfile slow = vgaTarget();
    slow.width = 8;
    slow.height = 8;
    slow.format = PixelFormat::Rgb565le;
    const struct {
        const char* name;
        TargetFaults faults;
        CaptureOutcome outcome;
    } cases[] = {
        {"a whole answer", {}, CaptureOutcome::Complete},
        {"one byte too long", {.extraBytes = 1}, CaptureOutcome::Stopped},
        {"the request echoed", {.echo = true}, CaptureOutcome::Stopped},
        {"the answer twice", {.twice = true}, CaptureOutcome::Stopped},
        {"noise after the answer", {.burstBytes = 4}, CaptureOutcome::Stopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startTarget(TargetOptions{makeTestScreen(slow), 2400, c.faults, slow});
        open();
        CaptureOptions options;
        options.profile = slow;
        image = Frame();
        feedback.statuses.clear();
        EXPECT_EQ(captureScreen(link, image, counts, {feedback, feedback, feedback, feedback}, options), c.outcome)
            << feedback.lastStatus();
        if (c.outcome == CaptureOutcome::Complete) {
            EXPECT_TRUE(samePixels(image, test::expectedImage(slow, served)));
        } else {
            EXPECT_TRUE(feedback.lastStatus().starts_with("Capture stopped: more than the 128 screen bytes"))
                << feedback.lastStatus();
        }
        link.Close();
        target.reset();
    }
}

TEST_F(CaptureTest, ATricklingTargetMeetsTheTimeLimit)
{
    TargetFaults faults;
    faults.trickle = std::chrono::milliseconds(9);  // never silent for long
    startTarget(faults);
    open();
    CaptureOptions options;
    options.timeLimit = std::chrono::milliseconds(700);
    EXPECT_EQ(captureScreen(link, image, counts, {feedback, feedback, feedback, feedback}, options),
              CaptureOutcome::Stopped);
    EXPECT_TRUE(feedback.lastStatus().starts_with("Capture stopped: it took longer than the 0.7 seconds allowed"))
        << feedback.lastStatus();
    EXPECT_TRUE(image.isNull());
}

TEST_F(CaptureTest, TheCancelSignalStopsACaptureAndKeepsThePicture)
{
    startTarget({.silent = true});
    CancelSignal stop;
    link.setCancelSignal(&stop);
    open();
    stop.trigger();
    const Frame earlier(4, 4);
    image = earlier;
    EXPECT_EQ(capture(), CaptureOutcome::Stopped);
    EXPECT_EQ(feedback.lastStatus(), "Capture stopped: interrupted after 0 of 307200 screen bytes. The earlier "
                                     "picture is kept.");
    EXPECT_TRUE(samePixels(image, earlier));
}

// What a pseudo-terminal cannot do, through a scripted port.
class ScriptedCaptureTest : public ::testing::Test {
protected:
    CaptureOutcome capture() { return captureScreen(port, image, counts, {feedback, feedback, feedback, feedback}); }
    test::ScriptedPort port;
    test::RecordingFeedback feedback;
    Frame image;
    TransferCounts counts;
    const TargetScreen served = test::everyByteScreen();
};

TEST_F(ScriptedCaptureTest, EachWayAnExchangeEndsHasItsOwnText)
{
    using Answer = test::ScriptedPort::Answer;
    const std::vector<std::uint8_t> half(served.palette.begin(), served.palette.begin() + 512);
    const struct {
        const char* name;
        std::vector<Answer> script;
        const char* status;
        const char* reason;
    } cases[] = {
        {"line error in the middle of the palette",
         {{TransferEnd::Complete, served.screen}, {TransferEnd::Complete, half, TransferEnd::LineError}},
         "Capture stopped: line error (framing, parity or overrun) after 512 of 1024 palette bytes. Check that the "
         "target sends at 3,000,000 baud, 8N1, and check the cable.",
         ""},
        {"a screen request that never leaves",
         {{TransferEnd::TimedOut}},
         "Capture stopped: the request could not be sent to the target. Check the cable and the port's flow control "
         "(RTS/CTS).",
         ""},
        {"a palette request that never leaves",
         {{TransferEnd::Complete, served.screen}, {TransferEnd::TimedOut}},
         "Capture stopped: the request could not be sent to the target. Check the cable and the port's flow control "
         "(RTS/CTS).",
         ""},
        {"the port fails with a system error",
         {{TransferEnd::Complete, half, TransferEnd::Failed}},
         "Capture stopped: reading the port failed after 512 of 307200 screen bytes.",
         ""},
        {"bytes after the palette",
         {{TransferEnd::Complete, served.screen}, {TransferEnd::Complete, served.palette, TransferEnd::TimedOut, 7}},
         "Capture stopped: more than the 1024 palette bytes due arrived (7 more were still coming). Check that the "
         "target answers each request once, with exactly that many bytes, and sends nothing else.",
         ""},
        {"the device hangs up while the request waits",
         {{TransferEnd::HungUp}},
         "Capture stopped: the port hung up after 0 of 307200 screen bytes. The device went away: check the "
         "cable, the adapter and the target, then open the port again.",
         ""},
    };
    for (const auto& c : cases) {
        port.script.assign(c.script.begin(), c.script.end());
        feedback.statuses.clear();
        image = Frame(2, 2);
        const Frame earlier = image;
        EXPECT_EQ(capture(), CaptureOutcome::Stopped) << c.name;
        EXPECT_EQ(feedback.lastStatus(), std::string(c.status)) << c.name;
        EXPECT_TRUE(samePixels(image, earlier)) << c.name;
        EXPECT_TRUE(feedback.shown.empty()) << c.name;
    }
}

TEST_F(ScriptedCaptureTest, TheBytesAsReceivedAreKeptEvenWhenTheCaptureStops)
{
    std::vector<std::uint8_t> part(served.screen.begin(), served.screen.begin() + 1000);
    port.script = {{TransferEnd::Complete, part}};
    RawFrame frame;
    CaptureReport report;
    EXPECT_EQ(captureScreen(port, image, counts, {feedback, feedback, feedback, feedback}, {}, &frame, &report),
              CaptureOutcome::Stopped);
    EXPECT_EQ(report.end, ExchangeEnd::Short);
    EXPECT_FALSE(report.inPalette);
    EXPECT_EQ(frame.screenArrived, 1000u);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), frame.screen.begin()));
    EXPECT_EQ(port.written, std::vector<std::uint8_t>{kScreenRequest}) << "no palette request after a short screen";
    EXPECT_EQ(port.discards, 1) << "the rest of a broken answer is thrown away";
}

}  // namespace
}  // namespace tavrin
