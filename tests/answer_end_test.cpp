// Where an answer ends, and when the capture stops waiting for it: a
// streamed frame's end proven by what follows it, the first byte's own wait,
// the silence measured from the last byte, and no overall time limit unless
// one is asked for.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <thread>

#include "capture/screen_capture.h"
#include "capture/texts.h"
#include "link/com_connection.h"
#include "link/profile_file.h"
#include "support/frames.h"
#include "support/processes.h"
#include "support/recording_feedback.h"
#include "tools/target/simulated_target.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TargetProfile profileFrom(const char* keys)
{
    std::string error;
    const auto p = parseProfileText(std::string("[target]\n") + keys, "case.ini", &error);
    EXPECT_TRUE(p) << error;
    return p ? *p : vgaTarget();
}

// A camera that streams 160 x 120 grey frames, each after "*RDY*".
TargetProfile camera()
{
    return profileFrom("name = camera\nsize = 160x120\nformat = gray8\nscreen-request = none\n"
                       "palette-request = none\nsync = 2A 52 44 59 2A\nbaud = 921600\n");
}

// A simulated target and a connection to it, for a series of captures.
class Line {
public:
    Line(const TargetProfile& profile, TargetOptions options) : profile_(profile)
    {
        served = options.screen;
        options.profile = profile;
        target_ = std::make_unique<SimulatedTarget>(std::move(options));
        if (!target_->ok()) {
            why_ = "no simulated target: " + target_->error();
            return;
        }
        target_->start();
        link_.setProfile(profile);
        link_.Open(target_->devicePath());
        if (!link_.m_bPortReady)
            why_ = "the port did not open: " + feedback.lastStatus() + " (" +
                   (feedback.reasons.empty() ? std::string() : feedback.reasons.back()) + ")";
    }
    ~Line()
    {
        link_.Close();  // the lock goes before the pseudo-terminal does
    }
    // Empty when ready; else why not.
    const std::string& notReady() const { return why_; }
    CComConnection& link() { return link_; }
    SimulatedTarget& target() { return *target_; }

    CaptureOutcome capture(CapturePort& port, CaptureOptions options, Frame& image, CaptureReport* report = nullptr)
    {
        options.profile = profile_;
        TransferCounts counts;
        feedback.statuses.clear();
        return captureScreen(port, image, counts, {feedback, feedback, feedback, feedback}, options, nullptr, report);
    }
    CaptureOutcome capture(CaptureOptions options, Frame& image, CaptureReport* report = nullptr)
    {
        return capture(link_, std::move(options), image, report);
    }

    TargetScreen served;
    test::RecordingFeedback feedback;

private:
    TargetProfile profile_;
    std::unique_ptr<SimulatedTarget> target_;
    CComConnection link_{feedback, feedback};
    std::string why_;
};

// ---------------------------------------------------------------------------
// A streamed frame counts only when the next marker or a quiet line follows.

TEST(StreamedFrameEnd, FramesThatFollowEachOtherAtOnceAreWhole)
{
    Line line(camera(), TargetOptions{test::everyByteScreen(camera()), 0, {}});
    ASSERT_EQ(line.notReady(), "");
    const Frame expected = test::expectedImage(camera(), line.served);
    CaptureOptions options;
    for (int i = 0; i < 6; ++i) {
        Frame image;
        CaptureReport report;
        ASSERT_EQ(line.capture(options, image, &report), CaptureOutcome::Complete)
            << i << ": " << line.feedback.lastStatus();
        EXPECT_TRUE(samePixels(image, expected)) << i;
        // Proven by the next marker at once (or, where a busy machine held
        // the target up at that moment, by a quiet line); the marker read
        // to prove the end begins the next frame.
        EXPECT_TRUE(!report.beforeNextSync || *report.beforeNextSync == 0) << i << ": bytes between frames";
        options.continueStream = true;
    }
}

TEST(StreamedFrameEnd, AFrameFollowedByAQuietLineIsWhole)
{
    // The target streams one frame and falls silent.
    TargetFaults faults;
    faults.stopAfter = camera().screenBytes();
    Line line(camera(), TargetOptions{test::everyByteScreen(camera()), 0, faults});
    ASSERT_EQ(line.notReady(), "");
    Frame image;
    ASSERT_EQ(line.capture({}, image), CaptureOutcome::Complete) << line.feedback.lastStatus();
    EXPECT_TRUE(samePixels(image, test::expectedImage(camera(), line.served)));
}

// Bytes lost on the line: the frame took bytes of the next one to fill up,
// and what follows it is the middle of that frame. Whatever the fault, the
// frame is refused in words and nothing is shown.
TEST(StreamedFrameEnd, AFrameThatLostBytesIsRefused)
{
    const struct {
        const char* name;
        std::vector<TargetDrop> drops;
    } cases[] = {
        {"one byte", {{5000, 1}}},
        {"a run mid-frame", {{7000, 300}}},
        {"the frame's last bytes", {{19200 - 40, 40}}},
        {"more than a marker's length at its start", {{0, 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TargetFaults faults;
        faults.drops = c.drops;
        Line line(camera(), TargetOptions{test::everyByteScreen(camera()), 0, faults});
        ASSERT_EQ(line.notReady(), "");
        CaptureOptions options;
        for (int i = 0; i < 3; ++i) {
            Frame image;
            CaptureReport report;
            EXPECT_EQ(line.capture(options, image, &report), CaptureOutcome::Stopped) << i;
            EXPECT_EQ(report.end, ExchangeEnd::Torn) << i << ": " << line.feedback.lastStatus();
            EXPECT_TRUE(line.feedback.lastStatus().starts_with(
                "Capture stopped: the frame's 19200 bytes came, but what followed them was neither the next "
                "frame's sync marker (2A 52 44 59 2A) nor a quiet line"))
                << line.feedback.lastStatus();
            EXPECT_TRUE(line.feedback.shown.empty());
            EXPECT_TRUE(image.isNull());
            options.continueStream = true;
        }
    }
}

// The port as the capture sees it, except that the host falls behind once:
// after `after` bytes it reads nothing for `stall`, as a busy machine or a
// stopped process would.
class StallingPort final : public CapturePort {
public:
    StallingPort(CapturePort& port, std::size_t after, std::chrono::milliseconds stall)
        : port_(port), after_(after), stall_(stall)
    {
    }
    bool ready() const override { return port_.ready(); }
    TransferResult read(std::uint8_t* buffer, std::size_t count) override
    {
        if (!stalled_ && read_ >= after_) {
            stalled_ = true;
            std::this_thread::sleep_for(stall_);
        }
        const std::size_t want = stalled_ ? count : std::min(count, after_ - read_);
        TransferResult r = port_.read(buffer, want);
        read_ += r.count;
        if (r.complete() && want < count) {
            // The rest of the read after the stall, as one read.
            TransferResult more = read(buffer + r.count, count - r.count);
            more.count += r.count;
            return more;
        }
        return r;
    }
    TransferResult write(const std::uint8_t* buffer, std::size_t count) override { return port_.write(buffer, count); }
    void purge() override { port_.purge(); }
    std::size_t discardUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit,
                                  std::size_t expected, std::chrono::milliseconds quietOnceExpected) override
    {
        return port_.discardUntilQuiet(quiet, limit, expected, quietOnceExpected);
    }
    std::size_t bytesArrivingWithin(std::chrono::milliseconds wait) override { return port_.bytesArrivingWithin(wait); }
    void setDeadline(std::optional<Clock::time_point> deadline) override { port_.setDeadline(deadline); }
    CarryOver& carryOver() override { return port_.carryOver(); }

private:
    CapturePort& port_;
    std::size_t after_;
    std::chrono::milliseconds stall_;
    std::size_t read_ = 0;
    bool stalled_ = false;
};

// A host that falls behind a line without flow control loses bytes: the
// frame they fell in is refused, every frame shown is exactly the one
// served, and once the host keeps up again, the frames come whole again.
TEST(StreamedFrameEnd, AHostThatFellBehindLosesAFrameNotThePicture)
{
    TargetFaults faults;
    faults.dropWhenFull = true;
    // At 921,600 baud, a second of stall is 92 KB: far more than the
    // pseudo-terminal's buffer holds.
    Line line(camera(), TargetOptions{test::everyByteScreen(camera()), camera().baudRate, faults});
    ASSERT_EQ(line.notReady(), "");
    const Frame expected = test::expectedImage(camera(), line.served);
    StallingPort stalling(line.link(), 5000, 1000ms);
    CaptureOptions options;
    int torn = 0, wholeAfterTorn = 0;
    for (int i = 0; i < 12 && wholeAfterTorn < 2; ++i) {
        Frame image;
        CaptureReport report;
        const CaptureOutcome outcome = line.capture(stalling, options, image, &report);
        if (outcome == CaptureOutcome::Complete) {
            EXPECT_TRUE(samePixels(image, expected)) << "capture " << i << " was shown but is not the frame served";
            if (torn > 0)
                ++wholeAfterTorn;
        } else {
            EXPECT_EQ(report.end, ExchangeEnd::Torn) << i << ": " << line.feedback.lastStatus();
            ++torn;
        }
        options.continueStream = true;
    }
    EXPECT_GT(line.target().droppedBytes(), 0u) << "the host never fell behind";
    EXPECT_GE(torn, 1) << "a frame that lost bytes was taken as whole";
    EXPECT_EQ(wholeAfterTorn, 2) << "the frames did not come whole again after the host caught up";
}

// The command's series: a frame that lost bytes is said, and never saved.
TEST(StreamedFrameEnd, ASeriesSavesNoFrameThatLostBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    test::TargetProcess target({"--profile", "camera-160x120-gray", "--drop-after", "9000", "--drop-count", "77"});
    ASSERT_TRUE(target.port.startsWith("/dev/"))
        << QString::fromLocal8Bit(target.process.readAllStandardError()).toStdString();
    const test::RunResult r =
        test::run(TAVRIN_CAPTURE_PATH, {"--port", target.port, "--profile", "camera-160x120-gray", "--count", "3",
                                        "--output", dir.filePath("frame-%d.png")});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("what followed them was neither the next frame's sync marker")) << r.err.toStdString();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).empty()) << "a torn frame was saved";
}

// ---------------------------------------------------------------------------
// The first byte of an answer has its own wait; after it, the silence limit.

TEST(FirstByte, MayComeLaterThanTheSilenceLimitWithinItsOwnWait)
{
    const struct {
        const char* name;
        std::size_t pauseBefore;  // the byte of the exchange the pause comes before
        std::chrono::milliseconds firstByteWait;
        bool whole;
        const char* says;
    } cases[] = {
        {"the screen's, within the default wait", 0, kDefaultFirstByteWait, true, ""},
        {"the palette's, within the default wait", 307200, kDefaultFirstByteWait, true, ""},
        {"the screen's, after a shorter wait", 0, 1000ms, false,
         "Capture stopped: 0 of 307200 screen bytes arrived in time; then the line was silent for 1 s."},
        {"the palette's, after a shorter wait", 307200, 1000ms, false,
         "Capture stopped: 0 of 1024 palette bytes arrived in time; then the line was silent for 1 s."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 1.8 s before the first byte: longer than the 1 s silence limit.
        TargetFaults faults;
        faults.pauses = {{c.pauseBefore, 1800ms}};
        TargetProfile profile = vgaTarget();
        profile.firstByteWait = c.firstByteWait;
        Line line(profile, TargetOptions{test::everyByteScreen(), 0, faults});
        ASSERT_EQ(line.notReady(), "");
        Frame image;
        const CaptureOutcome outcome = line.capture({}, image);
        EXPECT_EQ(outcome, c.whole ? CaptureOutcome::Complete : CaptureOutcome::Stopped)
            << line.feedback.lastStatus();
        if (c.whole) {
            EXPECT_TRUE(samePixels(image, test::expectedImage(line.served)));
        } else {
            EXPECT_TRUE(line.feedback.lastStatus().starts_with(std::string(c.says)))
                << line.feedback.lastStatus();
        }
    }
}

TEST(FirstByte, IsAKeyOfProfilesAndAnOptionOfTheCommand)
{
    EXPECT_EQ(profileFrom("first-byte = 0.25\n").firstByteWait, 250ms);
    EXPECT_EQ(profileFrom("first-byte = 20\n").firstByteWait, 20000ms);
    EXPECT_EQ(vgaTarget().firstByteWait, kDefaultFirstByteWait);
    for (const char* refused : {"0", "0.01", "3601", "-1", "nan", "inf", "1e9", "six", ""}) {
        std::string error;
        const std::string text = std::string("[target]\nfirst-byte = ") + refused + "\n";
        EXPECT_FALSE(parseProfileText(text, "case.ini", &error)) << refused;
        EXPECT_NE(error.find("first-byte"), std::string::npos) << error;
    }
    // Written out and read back.
    TargetProfile p = vgaTarget();
    p.firstByteWait = 12345ms;
    std::string error;
    const auto again = parseProfileText(profileText(p), "again.ini", &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->firstByteWait, 12345ms);

    // The command: a target that takes 1.5 s to start answering.
    test::TargetProcess target({"--pause-after", "0", "--pause-ms", "1500"});
    ASSERT_TRUE(target.port.startsWith("/dev/"))
        << QString::fromLocal8Bit(target.process.readAllStandardError()).toStdString();
    QTemporaryDir dir;
    const test::RunResult early = test::run(
        TAVRIN_CAPTURE_PATH, {"--port", target.port, "--first-byte", "0.5", "--output", dir.filePath("a.bmp")});
    EXPECT_EQ(early.exitCode, 1) << early.err.toStdString();
    EXPECT_TRUE(early.err.contains("then the line was silent for 0.5 s")) << early.err.toStdString();
    // A target of its own: the first one may still be sending the answer
    // the capture above gave up on.
    test::TargetProcess fresh({"--pause-after", "0", "--pause-ms", "1500"});
    ASSERT_TRUE(fresh.port.startsWith("/dev/"))
        << QString::fromLocal8Bit(fresh.process.readAllStandardError()).toStdString();
    const test::RunResult waited =
        test::run(TAVRIN_CAPTURE_PATH, {"--port", fresh.port, "--output", dir.filePath("b.bmp")});
    EXPECT_EQ(waited.exitCode, 0) << waited.err.toStdString();
}

// ---------------------------------------------------------------------------
// The silence is measured from the last byte, not from when a read returned.

// A port that hands over an answer in pieces, each at its time after the
// request, and keeps a driver's time-outs as a real port does: a read that
// wants more ends at the interval time-out after its last byte. Whether a
// piece comes before a deadline is decided from the times alone, so a busy
// machine cannot change the outcome.
class PacedScriptPort final : public CapturePort {
public:
    struct Piece {
        std::chrono::milliseconds at;  // after the request
        std::vector<std::uint8_t> bytes;
    };
    explicit PacedScriptPort(std::vector<Piece> pieces) : pieces_(pieces.begin(), pieces.end()) {}

    bool ready() const override { return true; }
    TransferResult write(const std::uint8_t*, std::size_t count) override
    {
        asked_ = Clock::now();
        return {count, TransferEnd::Complete, 0};
    }
    TransferResult read(std::uint8_t* buffer, std::size_t count) override
    {
        std::size_t got = 0;
        Clock::time_point last{};
        for (;;) {
            // The interval time-out once bytes came; the deadline always.
            std::optional<Clock::time_point> ends = deadline_;
            if (got > 0 && (!ends || last + kInterval < *ends))
                ends = last + kInterval;
            const bool pieceFirst = !pieces_.empty() && (!ends || asked_ + pieces_.front().at <= *ends);
            if (!pieceFirst) {
                if (ends)
                    std::this_thread::sleep_until(*ends);
                const bool interval = got > 0 && (!deadline_ || *ends < *deadline_);
                return {got, interval ? TransferEnd::TimedOut : TransferEnd::DeadlinePassed, 0, last};
            }
            Piece& piece = pieces_.front();
            std::this_thread::sleep_until(asked_ + piece.at);
            const std::size_t n = std::min(count - got, piece.bytes.size());
            std::copy_n(piece.bytes.begin(), n, buffer + got);
            piece.bytes.erase(piece.bytes.begin(), piece.bytes.begin() + std::ptrdiff_t(n));
            got += n;
            last = asked_ + piece.at;
            if (piece.bytes.empty())
                pieces_.pop_front();
            if (got == count)
                return {got, TransferEnd::Complete, 0, last};
        }
    }
    void purge() override {}
    std::size_t discardUntilQuiet(std::chrono::milliseconds, std::chrono::milliseconds, std::size_t,
                                  std::chrono::milliseconds) override
    {
        return 0;
    }
    std::size_t bytesArrivingWithin(std::chrono::milliseconds) override { return 0; }
    void setDeadline(std::optional<Clock::time_point> deadline) override { deadline_ = deadline; }

private:
    static constexpr std::chrono::milliseconds kInterval{50};
    std::deque<Piece> pieces_;
    Clock::time_point asked_ = Clock::now();
    std::optional<Clock::time_point> deadline_;
};

TEST(Silence, IsCountedFromTheLastByte)
{
    // A 64 x 4 grey screen: 100 bytes, then a pause, then the other 156.
    const TargetProfile p = profileFrom("size = 64x4\nformat = gray8\n");
    const struct {
        std::chrono::milliseconds pause;
        bool whole;
    } cases[] = {{150ms, true}, {245ms, false}, {400ms, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pause.count()) + " ms pause");
        PacedScriptPort port(
            {{10ms, std::vector<std::uint8_t>(100, 1)}, {10ms + c.pause, std::vector<std::uint8_t>(156, 2)}});
        CaptureOptions options;
        options.profile = p;
        options.silenceLimit = 200ms;
        test::RecordingFeedback feedback;
        Frame image;
        TransferCounts counts;
        const CaptureOutcome outcome =
            captureScreen(port, image, counts, {feedback, feedback, feedback, feedback}, options);
        EXPECT_EQ(outcome, c.whole ? CaptureOutcome::Complete : CaptureOutcome::Stopped)
            << feedback.lastStatus();
        if (!c.whole) {
            EXPECT_TRUE(feedback.lastStatus().starts_with(
                "Capture stopped: 100 of 256 screen bytes arrived in time; then the line was silent for 0.2 s."))
                << feedback.lastStatus();
        }
    }
}

// ---------------------------------------------------------------------------
// While bytes keep coming, no time limit: a slow answer is no fault.

TEST(TimeLimit, NoneUnlessAskedFor)
{
    // A 64 x 64 grey screen (4,096 bytes) on a 3,000,000 baud line from a
    // target that sends only 120 bytes a second: 34 s in all, longer than
    // any fixed limit a capture used to have. The silence limit never
    // passes: the bytes keep coming.
    const TargetProfile p = profileFrom("size = 64x64\nformat = gray8\n");
    Line line(p, TargetOptions{test::everyByteScreen(p), 1200, {}});
    ASSERT_EQ(line.notReady(), "");
    Frame image;
    ASSERT_EQ(line.capture({}, image), CaptureOutcome::Complete) << line.feedback.lastStatus();
    EXPECT_TRUE(samePixels(image, test::expectedImage(p, line.served)));

    // Asked for, a time limit ends it, and says so.
    CaptureOptions limited;
    limited.timeLimit = 2000ms;
    Frame again;
    EXPECT_EQ(line.capture(limited, again), CaptureOutcome::Stopped);
    EXPECT_TRUE(line.feedback.lastStatus().starts_with("Capture stopped: it took longer than the 2 seconds allowed"))
        << line.feedback.lastStatus();
}

}  // namespace
}  // namespace tavrin
