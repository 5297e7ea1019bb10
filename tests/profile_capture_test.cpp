// Targets of every kind, captured from the simulated target over real
// pseudo-terminals and compared pixel by pixel with the picture it served.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/text_format.h"
#include "capture/frame_decoder.h"
#include "capture/partial_frame.h"
#include "capture/screen_capture.h"
#include "capture/size_hints.h"
#include "capture/texts.h"
#include "link/com_connection.h"
#include "link/profile_file.h"
#include "support/frames.h"
#include "support/readiness.h"
#include "support/recording_feedback.h"
#include "tools/target/simulated_target.h"

namespace tavrin {
namespace {

// A profile from the keys a profile file would hold.
TargetProfile profileFrom(const char* keys)
{
    std::string error;
    const auto p = parseProfileText(std::string("[target]\n") + keys, "case.ini", &error);
    EXPECT_TRUE(p) << error;
    return p ? *p : vgaTarget();
}

struct ProfileCase {
    const char* name;
    const char* keys;    // the profile, as a file says it
    bool card = true;    // the built-in test card; else every byte value
    bool paced = false;  // at the profile's line rate
    std::size_t junk = 0;

    friend void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }
};

class ProfileCaptureTest : public ::testing::TestWithParam<ProfileCase> {
protected:
    void SetUp() override
    {
        const ProfileCase& c = GetParam();
        profile = profileFrom(c.keys);
        served = c.card ? makeTestScreen(profile) : test::everyByteScreen(profile);
        target = std::make_unique<SimulatedTarget>(
            TargetOptions{served, c.paced ? profile.baudRate : 0, {}, profile, c.junk});
        ASSERT_TRUE(test::targetMade(*target));
        target->start();
        link.setProfile(profile);
        link.Open(target->devicePath());
        ASSERT_TRUE(test::portOpen(link, *target, feedback.lastStatus()));
        options.profile = profile;
    }
    CaptureOutcome capture()
    {
        return captureScreen(link, image, counts, {feedback, feedback, feedback, feedback}, options, &frame, &report);
    }

    TargetProfile profile;
    TargetScreen served;
    std::unique_ptr<SimulatedTarget> target;
    test::RecordingFeedback feedback;
    CComConnection link{feedback, feedback};
    CaptureOptions options;
    Frame image;
    TransferCounts counts;
    RawFrame frame;
    CaptureReport report;
};

TEST_P(ProfileCaptureTest, TheCapturedPictureIsTheOneServed)
{
    // The line is set up as the profile says.
    LineState line;
    ASSERT_TRUE(link.m_hComm.getState(line).ok());
    EXPECT_EQ(line.baudRate, profile.baudRate);
    EXPECT_EQ(line.parity, profile.parity());
    EXPECT_EQ(line.stopBits, profile.stopBits());

    for (int attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_EQ(capture(), CaptureOutcome::Complete)
            << "capture " << attempt << ": " << feedback.lastStatus()
            << "; the target: " << target->state();
        ASSERT_EQ(image.width, profile.width);
        ASSERT_EQ(image.height, profile.height);
        EXPECT_TRUE(samePixels(image, test::expectedImage(profile, served))) << "capture " << attempt;
        EXPECT_TRUE(frame.complete());
        EXPECT_TRUE(std::equal(served.screen.begin(), served.screen.end(), frame.screen.begin()));
        EXPECT_TRUE(std::equal(served.palette.begin(), served.palette.end(), frame.palette.begin()));
        // Noise before the marker is skipped (a stream is met anywhere in a
        // frame or in its noise, so there is no telling how much).
        if (!profile.streams()) {
            EXPECT_EQ(report.beforeSync, GetParam().junk);
        }
    }
    // The progress bar went once a row.
    EXPECT_EQ(feedback.rangeUpper, profile.height - 1);
    EXPECT_EQ(feedback.steps, 2 * profile.height);
    EXPECT_EQ(feedback.lastStatus(), text::kCaptureComplete);
    // The status lines speak of this target's rows, screen and palette.
    auto said = [&](const std::string& text) {
        return std::count(feedback.statuses.begin(), feedback.statuses.end(), text);
    };
    EXPECT_EQ(said(fillText("Capturing the screen of %1", profile.name)), 2);
    EXPECT_EQ(said(fillText("Screen read: %1 bytes a row, %2 bytes in all.",
                            withThousandsSeparators(std::uint64_t(profile.rowBytes())),
                            withThousandsSeparators(std::uint64_t(profile.screenBytes())))),
              2);
    if (profile.indexed()) {
        EXPECT_EQ(said(fillText("Palette read: %1 bytes, %2 entries.",
                                withThousandsSeparators(std::uint64_t(profile.paletteBytes())),
                                profile.paletteEntries())),
                  2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, ProfileCaptureTest,
    ::testing::Values(
        ProfileCase{"Gray8Camera", "size = 160x120\nformat = gray8\npalette-request = none\n"},
        ProfileCase{"Indexed4RgbPaletteMultiByteRequests",
                    "size = 33x20\nformat = indexed4\npalette-format = rgb\nscreen-request = 2A 53 43\n"
                    "palette-request = 0x2A,0x50\n"},
        ProfileCase{"Indexed4EveryByte", "size = 33x20\nformat = indexed4\npalette-format = bgr\n", false},
        ProfileCase{"Indexed8BgrPaletteBottomUp", "size = 64x48\npalette-format = bgr\nrows = bottom-up\n", false},
        ProfileCase{"Indexed8Rgb565PaletteInTheAnswer",
                    "size = 64x48\npalette-format = rgb565le\npalette-request = none\n", false},
        ProfileCase{"Mono1OddWidth", "size = 130x64\nformat = mono1\npalette-request = none\n", false},
        ProfileCase{"Mono1Card", "size = 128x64\nformat = mono1\npalette-request = none\n"},
        ProfileCase{"Rgb332", "size = 100x50\nformat = rgb332\npalette-request = none\n", false},
        ProfileCase{"Rgb565leAt921600", "size = 320x240\nformat = rgb565le\npalette-request = none\nbaud = 921600\n",
                    true, true},
        ProfileCase{"Rgb565be", "size = 50x30\nformat = rgb565be\npalette-request = none\n", false},
        ProfileCase{"Rgb888TwoStopBits", "size = 40x30\nformat = rgb888\npalette-request = none\nline = 8N2\n", false},
        ProfileCase{"Bgr888BottomUp", "size = 40x30\nformat = bgr888\npalette-request = none\nrows = bottom-up\n",
                    false},
        ProfileCase{"Rgb565At12000000", "size = 320x240\nformat = rgb565le\npalette-request = none\nbaud = 12000000\n",
                    true, true},
        ProfileCase{"StreamingCameraWithJunkBeforeTheMarker",
                    "size = 160x120\nformat = gray8\nscreen-request = none\npalette-request = none\n"
                    "sync = 2A 52 44 59 2A\nbaud = 921600\n",
                    true, false, 300},
        ProfileCase{"StreamingIndexed4PaletteInTheAnswerBottomUp",
                    "size = 30x10\nformat = indexed4\npalette-format = rgb\nscreen-request = none\n"
                    "palette-request = none\nsync = AA AA 55\nrows = bottom-up\n",
                    false, false, 1000},
        ProfileCase{"RequestedWithASyncMarkerAndNoiseFirst",
                    "size = 64x32\nformat = rgb565le\npalette-request = none\nsync = FF 00 FF 00\n", false, false, 77}),
    [](const auto& param) { return std::string(param.param.name); });

// A pseudo-terminal carries no parity bit (the kernel clears it): a profile
// with one is refused there when the port opens, with the reason, as a UART
// that cannot take the format would be. (On a real port it is set.)
TEST(LineFormat, AParityBitIsRefusedWhereThePortCannotCarryIt)
{
    const TargetProfile p = profileFrom("size = 8x8\nformat = gray8\npalette-request = none\nline = 8E1\n");
    SimulatedTarget target(TargetOptions{test::everyByteScreen(p), 0, {}, p});
    ASSERT_TRUE(test::targetMade(target));
    test::RecordingFeedback feedback;
    CComConnection link(feedback, feedback, p);
    link.Open(target.devicePath());
    EXPECT_FALSE(link.m_bPortReady);
    EXPECT_EQ(feedback.lastStatus(), "Error Setting Port State.");
    EXPECT_EQ(link.lastError().describe(), "the driver cannot set this data format");
}

// A streaming target sends frame after frame: captured back to back, none
// is lost and each is whole, as live view and a series take them.
TEST(StreamingTarget, FramesTakenBackToBackAreEachWhole)
{
    const TargetProfile profile = profileFrom("size = 64x40\nformat = gray8\nscreen-request = none\npalette-request = "
                                              "none\nsync = 2A 52 44 59 2A\nbaud = 921600\n");
    const TargetScreen served = test::everyByteScreen(profile);
    SimulatedTarget target(TargetOptions{served, profile.baudRate, {}, profile, 40});
    ASSERT_TRUE(test::targetMade(target));
    target.start();
    test::RecordingFeedback feedback;
    CComConnection link(feedback, feedback, profile);
    link.Open(target.devicePath());
    ASSERT_TRUE(test::portOpen(link, target, feedback.lastStatus()));
    CaptureOptions options;
    options.profile = profile;
    const Frame expected = test::expectedImage(profile, served);
    for (int i = 0; i < 5; ++i) {
        Frame image;
        TransferCounts counts;
        CaptureReport report;
        ASSERT_EQ(
            captureScreen(link, image, counts, {feedback, feedback, feedback, feedback}, options, nullptr, &report),
            CaptureOutcome::Complete)
            << i << ": " << feedback.lastStatus() << "; the target: " << target.state();
        EXPECT_TRUE(samePixels(image, expected)) << i;
        // The first frame is met anywhere in the stream, after the noise
        // before it; each after it begins right where the one before ended,
        // with its marker (read already, to prove that frame's end): none
        // was skipped over, however far ahead of a slow host the target is.
        if (i > 0) {
            EXPECT_EQ(report.beforeSync, 0u) << i;
        }
        options.continueStream = true;
        // A slow host: the target sends on meanwhile (a frame takes 28 ms),
        // and its frames wait in the line for the next capture.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A marker that never comes ends the search at its bound, and says so.
TEST(StreamingTarget, AMarkerThatNeverComesEndsTheCaptureAtItsBound)
{
    const TargetProfile served = profileFrom("size = 32x16\nformat = gray8\nscreen-request = none\npalette-request = "
                                             "none\nsync = 2A 52 44 59 2A\n");
    TargetProfile host = served;
    host.sync = {0x55, 0xAA};
    SimulatedTarget target(TargetOptions{test::everyByteScreen(served), 0, {}, served});
    ASSERT_TRUE(test::targetMade(target));
    target.start();
    test::RecordingFeedback feedback;
    CComConnection link(feedback, feedback, host);
    link.Open(target.devicePath());
    ASSERT_TRUE(test::portOpen(link, target, feedback.lastStatus()));
    CaptureOptions options;
    options.profile = host;
    Frame image;
    TransferCounts counts;
    CaptureReport report;
    EXPECT_EQ(captureScreen(link, image, counts, {feedback, feedback, feedback, feedback}, options, nullptr, &report),
              CaptureOutcome::Stopped);
    EXPECT_EQ(report.end, ExchangeEnd::NoSync);
    const std::size_t limit = syncSearchLimit(host);
    EXPECT_EQ(limit, 2u + 512u + 65536u);
    EXPECT_TRUE(feedback.lastStatus().starts_with("Capture stopped: no sync marker (55 AA) among the first"))
        << feedback.lastStatus();
    EXPECT_NE(feedback.lastStatus().find("at most 66,050 may come before it"), std::string::npos)
        << feedback.lastStatus();
    EXPECT_TRUE(image.isNull());
}

// The wrong request is not answered: the capture says what arrived.
TEST(RequestBytes, AScreenRequestTheTargetDoesNotKnowGetsNoAnswer)
{
    const TargetProfile served = profileFrom("size = 16x8\nformat = gray8\nscreen-request = 53 43\n"
                                             "palette-request = none\n");
    TargetProfile host = served;
    host.screenRequest = {0x53, 0x44};
    SimulatedTarget target(TargetOptions{test::everyByteScreen(served), 0, {}, served});
    ASSERT_TRUE(test::targetMade(target));
    target.start();
    test::RecordingFeedback feedback;
    CComConnection link(feedback, feedback, host);
    link.Open(target.devicePath());
    ASSERT_TRUE(test::portOpen(link, target, feedback.lastStatus()));
    CaptureOptions options;
    options.profile = host;
    options.silenceLimit = std::chrono::milliseconds(300);
    Frame image;
    TransferCounts counts;
    EXPECT_EQ(captureScreen(link, image, counts, {feedback, feedback, feedback, feedback}, options),
              CaptureOutcome::Stopped);
    EXPECT_TRUE(feedback.lastStatus().starts_with("Capture stopped: 0 of 128 screen bytes arrived in time"))
        << feedback.lastStatus();
    EXPECT_EQ(target.screensServed(), 0u);
    EXPECT_EQ(counts.bytesWritten, 2u) << "both request bytes went out";
}

// The frame sizes and formats a count of bytes would be.
TEST(SizeHint, NamesTheFramesThatManyBytesWouldBe)
{
    const struct {
        const char* profile;
        std::size_t bytes;
        const char* hint;
    } cases[] = {
        {"size = 320x320\nformat = rgb565be\npalette-request = none\n", 153600,
         "153,600 bytes is 320 x 240 in rgb565be, 480 x 320 in gray8 or 640 x 480 in indexed4."},
        {"size = 160x120\nformat = gray8\npalette-request = none\n", 38400,
         "38,400 bytes is 240 x 160 in gray8, 160 x 240 in gray8 or 160 x 120 in rgb565le."},
        {"", 76800, "76,800 bytes is 320 x 240 in indexed8, 240 x 160 in rgb565le or 480 x 320 in indexed4."},
        // The true size before an odd one of the profile's width.
        {"size = 100x100\n", 307200, "307,200 bytes is 640 x 480 in indexed8, 480 x 320 in rgb565le or 1024 x 600 in indexed4."},
        {"size = 640x480\nformat = rgb888\npalette-request = none\n", 1440000,
         "1,440,000 bytes is 800 x 600 in rgb888 or 640 x 750 in rgb888."},
        {"", 307200, ""},  // the profile's own size says nothing
        {"", 0, ""},
        {"", 12345, ""},  // no frame is that many bytes
    };
    for (const auto& c : cases) {
        const TargetProfile p = *c.profile ? profileFrom(c.profile) : vgaTarget();
        EXPECT_EQ(sizeHint(c.bytes, p), c.hint) << c.profile << c.bytes;
    }
}

// A profile that does not fit the target: the stop says what the bytes that
// came would be, or that the target streams.
TEST(SizeHint, ACaptureOfTheWrongSizeOrKindSaysWhatArrived)
{
    const TargetProfile lcd = profileFrom("size = 320x240\nformat = rgb565be\nscreen-request = 53\n"
                                          "palette-request = none\n");
    const TargetProfile camera = profileFrom("size = 64x40\nformat = gray8\nscreen-request = none\n"
                                             "palette-request = none\nsync = 2A 52 44 59 2A\n");
    TargetProfile tooTall = lcd;
    tooTall.height = 320;
    TargetProfile tooShort = lcd;
    tooShort.height = 120;
    TargetProfile cameraAsked = camera;
    cameraAsked.screenRequest = {0x35};
    const struct {
        const char* name;
        TargetProfile served, host;
        const char* says;
    } cases[] = {
        {"a frame taller than the target's", lcd, tooTall, "153,600 bytes is 320 x 240 in rgb565be"},
        {"a frame shorter than the target's", lcd, tooShort, "153,600 bytes is 320 x 240 in rgb565be"},
        {"a streaming target asked for its screen", camera, cameraAsked,
         "The bytes kept coming, unasked: a target that streams its frames needs screen-request none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedTarget target(TargetOptions{test::everyByteScreen(c.served), 0, {}, c.served});
        ASSERT_TRUE(test::targetMade(target));
        target.start();
        test::RecordingFeedback feedback;
        CComConnection link(feedback, feedback, c.host);
        link.Open(target.devicePath());
        ASSERT_TRUE(test::portOpen(link, target, feedback.lastStatus()));
        CaptureOptions options;
        options.profile = c.host;
        options.silenceLimit = std::chrono::milliseconds(500);
        Frame image;
        TransferCounts counts;
        EXPECT_EQ(captureScreen(link, image, counts, {feedback, feedback, feedback, feedback}, options),
                  CaptureOutcome::Stopped);
        EXPECT_NE(feedback.lastStatus().find(c.says), std::string::npos) << feedback.lastStatus();
    }
}

// What arrived of a broken bottom-up frame: the rows sent first are at the
// bottom; what never came, above them, is striped.
TEST(PartialFrame, ABrokenBottomUpFrameIsStripedFromTheTop)
{
    const TargetProfile p = profileFrom("size = 8x4\nformat = rgb888\npalette-request = none\nrows = bottom-up\n");
    RawFrame frame(p);
    std::fill(frame.screen.begin(), frame.screen.end(), std::uint8_t(0x40));
    frame.screenArrived = 2 * 24 + 5 * 3 + 2;  // two rows, five pixels and part of a sixth
    const Frame picture = decodePartialFrame(frame);
    const BrokeOffAt at = brokeOffAt(p, frame.screenArrived);
    EXPECT_EQ(at.wireRow, 2);
    EXPECT_EQ(at.column, 5);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool arrived = y >= 2 || (y == 1 && x < 5);
            EXPECT_EQ(picture.pixel(x, y), arrived ? (Rgb{0x40, 0x40, 0x40}) : missingPixel(x, y)) << x << ", " << y;
        }
}

// The picture of what arrived carries the indices the target sent only when
// they all came, with the palette: stripes and grey levels are no indices.
TEST(PartialFrame, CarriesIndicesOnlyWhenTheFrameIsWhole)
{
    const TargetProfile p = profileFrom("size = 4x2\nformat = indexed4\npalette-format = rgb\n");
    RawFrame frame(p);
    for (std::size_t i = 0; i < frame.screen.size(); ++i)
        frame.screen[i] = std::uint8_t(0x12 + 0x22 * i);
    for (std::size_t i = 0; i < frame.palette.size(); ++i)
        frame.palette[i] = std::uint8_t(i * 5);
    const struct {
        const char* what;
        std::size_t screenArrived, paletteArrived;
        bool indexed;
    } cases[] = {
        {"whole", frame.screen.size(), frame.palette.size(), true},
        {"the palette short", frame.screen.size(), frame.palette.size() - 1, false},
        {"the screen short", frame.screen.size() - 1, frame.palette.size(), false},
        {"nothing", 0, 0, false},
    };
    for (const auto& c : cases) {
        frame.screenArrived = c.screenArrived;
        frame.paletteArrived = c.paletteArrived;
        const Frame picture = decodePartialFrame(frame);
        ASSERT_EQ(picture.width, 4) << c.what;
        ASSERT_EQ(picture.height, 2) << c.what;
        EXPECT_EQ(picture.indexed(), c.indexed) << c.what;
        EXPECT_EQ(picture.palette.empty(), !c.indexed) << c.what;
        if (c.indexed) {
            EXPECT_EQ(picture.indices, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8})) << c.what;
        }
    }
}

}  // namespace
}  // namespace tavrin
