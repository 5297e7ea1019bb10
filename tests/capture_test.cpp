// Whole captures from the simulated target over real pseudo-terminals.
#include <gtest/gtest.h>

#include <memory>

#include "capture/screen_capture.h"
#include "capture/texts.h"
#include "link/com_connection.h"
#include "support/frames.h"
#include "support/pty_fixture.h"
#include "support/recording_feedback.h"
#include "tools/target/simulated_target.h"

namespace tavrin {
namespace {

class CaptureTest : public ::testing::Test {
protected:
    void startTarget(TargetOptions options)
    {
        served = options.screen;
        target = std::make_unique<SimulatedTarget>(std::move(options));
        ASSERT_TRUE(target->ok()) << target->error();
        target->start();
    }
    void startTarget(TargetFaults faults = {})
    {
        startTarget(TargetOptions{test::everyByteScreen(), 0, faults});
    }
    void open()
    {
        link.Open(QString::fromStdString(target->devicePath()));
        ASSERT_TRUE(link.m_bPortReady) << feedback.lastStatus().toStdString();
        feedback.statuses.clear();
    }
    CaptureOutcome capture()
    {
        return captureScreen(link, image, counts, {feedback, feedback, feedback, feedback});
    }

    TargetScreen served;
    std::unique_ptr<SimulatedTarget> target;
    test::RecordingFeedback feedback;
    CComConnection link{feedback, feedback};
    QImage image;
    TransferCounts counts;
};

TEST_F(CaptureTest, CapturedImageEqualsWhatTheTargetShows)
{
    startTarget();
    open();
    ASSERT_EQ(capture(), CaptureOutcome::Complete) << feedback.lastStatus().toStdString();
    EXPECT_EQ(feedback.statuses,
              (QStringList{text::kCapturing, "640 characters read into screen buffer",
                           "1024 characters read into palette", text::kCaptureComplete}));
    EXPECT_EQ(image.size(), QSize(640, 480));
    EXPECT_EQ(image.depth(), 24);
    EXPECT_EQ(image, test::expectedImage(served));
    ASSERT_EQ(feedback.shown.size(), 1u);
    EXPECT_EQ(feedback.shown[0], image);
    EXPECT_EQ(counts.bytesRead, 1024u);
    EXPECT_EQ(counts.bytesWritten, 1u);
}

TEST_F(CaptureTest, TheBuiltInTestScreenArrivesIntact)
{
    startTarget(TargetOptions{makeTestScreen(), 0, {}});
    open();
    ASSERT_EQ(capture(), CaptureOutcome::Complete);
    EXPECT_EQ(image, test::expectedImage(served));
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
    image = QImage();
    ASSERT_EQ(capture(), CaptureOutcome::Complete);
    EXPECT_EQ(image, test::expectedImage(served));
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
    EXPECT_EQ(feedback.messages, (QStringList{text::kOpenPortFirst, text::kOpenPortFirst}));
    EXPECT_TRUE(feedback.statuses.isEmpty());
    EXPECT_EQ(target->screensServed(), 0u) << "no request may be sent";
}

TEST_F(CaptureTest, StaleBytesFromBeforeTheOpenAreThrownAway)
{
    TargetFaults faults;
    faults.staleBytes = 300;
    startTarget(faults);
    open();
    ASSERT_EQ(capture(), CaptureOutcome::Complete);
    EXPECT_EQ(image, test::expectedImage(served));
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
    EXPECT_TRUE(outcome != CaptureOutcome::Complete || image != test::expectedImage(served));
}

struct FaultCase {
    const char* name;
    TargetFaults faults;
    QString statusStart;  // the text the capture must stop with

    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class CaptureFaultTest : public CaptureTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CaptureFaultTest, StopsWithAStatusThatSaysWhatArrivedAndKeepsTheEarlierImage)
{
    startTarget(GetParam().faults);
    open();
    const QImage earlier(16, 16, QImage::Format_RGB888);
    image = earlier;
    EXPECT_EQ(capture(), CaptureOutcome::Stopped);
    EXPECT_TRUE(feedback.lastStatus().startsWith(GetParam().statusStart))
        << feedback.lastStatus().toStdString();
    EXPECT_EQ(image, earlier);
    EXPECT_TRUE(feedback.shown.empty());
    EXPECT_EQ(target->palettesServed(), 0u) << "no palette request after a broken screen";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CaptureFaultTest,
    ::testing::Values(
        FaultCase{"Silent", {.silent = true}, "Capture stopped: 0 of 307200 screen bytes arrived"},
        FaultCase{"StopsMidRow", {.stopAfter = 100000},
                  "Capture stopped: 100000 of 307200 screen bytes arrived"},
        FaultCase{"StopsOnARowBoundary", {.stopAfter = 640 * 100},
                  "Capture stopped: 64000 of 307200 screen bytes arrived"},
        FaultCase{"PausesLongerThanTheInterval", {.pauseAfter = 5000},
                  "Capture stopped: 5000 of 307200 screen bytes arrived"},
        FaultCase{"HangsUp", {.hangUpAfter = 2000},
                  "Capture stopped: the port hung up after 2000 of 307200 screen bytes"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(CaptureTest, AfterABrokenAnswerTheNextCaptureIsClean)
{
    TargetFaults faults;
    faults.pauseAfter = 5000;  // every answer pauses: the tail still comes later
    faults.pause = std::chrono::milliseconds(120);
    startTarget(faults);
    open();
    ASSERT_EQ(capture(), CaptureOutcome::Stopped);
    // The rest of the first answer must not be taken for the second one.
    // (This one pauses too, so it stops as well, but at the same place.)
    feedback.statuses.clear();
    ASSERT_EQ(capture(), CaptureOutcome::Stopped);
    EXPECT_TRUE(feedback.lastStatus().startsWith("Capture stopped: 5000 of 307200"))
        << feedback.lastStatus().toStdString();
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
    image = QImage(8, 8, QImage::Format_RGB888);
    const QImage earlier = image;
    ASSERT_EQ(capture(), CaptureOutcome::Stopped);
    EXPECT_TRUE(feedback.lastStatus().startsWith("Capture stopped: line error"))
        << feedback.lastStatus().toStdString();
    EXPECT_TRUE(feedback.lastStatus().contains("3,000,000 baud"));
    EXPECT_EQ(image, earlier);

    ASSERT_EQ(capture(), CaptureOutcome::Complete) << feedback.lastStatus().toStdString();
    EXPECT_EQ(image, test::expectedImage(served));
}

// Nobody reads the other end, so the line's output fills up and the
// request cannot go out: the capture says so at once rather than waiting
// for an answer that cannot come.
TEST(CaptureWithoutATarget, ARequestThatCannotBeSentStopsTheCapture)
{
    test::PtyPair pty;
    test::RecordingFeedback feedback;
    CComConnection link(feedback, feedback);
    link.Open(QString::fromStdString(pty.path()));
    ASSERT_TRUE(link.m_bPortReady);
    // Small writes: each may wait only 10 ms a byte once the line is full.
    const std::vector<std::uint8_t> filler(64, 0x55);
    TransferEnd end = TransferEnd::Complete;
    for (int i = 0; i < 100000 && end == TransferEnd::Complete; ++i)
        end = link.m_hComm.write(filler.data(), filler.size()).end;
    ASSERT_EQ(end, TransferEnd::TimedOut);

    QImage image;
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
    EXPECT_TRUE(feedback.lastStatus().startsWith("Capture stopped: 600 of 1024 palette bytes"))
        << feedback.lastStatus().toStdString();
    EXPECT_TRUE(image.isNull());
}

}  // namespace
}  // namespace tavrin
