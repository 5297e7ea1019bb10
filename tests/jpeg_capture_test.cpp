// JPEG frames through the capture: each frame ends where the JPEG's own
// structure says, agrees with its length prefix and the profile's size, and
// decodes to exactly what libjpeg makes of the same bytes; a broken one is
// refused in words and never replaces the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/text_format.h"
#include "capture/jpeg_check.h"
#include "capture/screen_capture.h"
#include "capture/frame_decoder.h"
#include "export/image_export.h"
#include "export/raw_file.h"
#include "link/com_connection.h"
#include "tools/target/jpeg_frames.h"
#include "tools/target/simulated_target.h"
#include "support/libjpeg_pictures.h"
#include "support/pty_fixture.h"
#include "support/recording_feedback.h"
#include "support/scripted_port.h"
#include "support/temp_folder.h"

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

TargetProfile askedJpegTarget(LengthPrefix length = LengthPrefix::None)
{
    TargetProfile p;
    p.name = "camera";
    p.format = PixelFormat::Jpeg;
    p.screenRequest = {0x35};
    p.baudRate = 921600;
    p.length = length;
    return p;
}

// A camera that streams JPEGs after `marker` (none: each found by its SOI).
TargetProfile streamingCamera(const Bytes& marker)
{
    TargetProfile p;
    p.name = "camera";
    p.format = PixelFormat::Jpeg;
    p.baudRate = 921600;
    p.sync = marker;
    return p;
}

Bytes withPrefix(const Bytes& jpeg, LengthPrefix form, std::ptrdiff_t lie = 0)
{
    const std::uint32_t n = std::uint32_t(std::ptrdiff_t(jpeg.size()) + lie);
    Bytes out;
    switch (form) {
    case LengthPrefix::None: break;
    case LengthPrefix::U16le: out = {std::uint8_t(n), std::uint8_t(n >> 8)}; break;
    case LengthPrefix::U16be: out = {std::uint8_t(n >> 8), std::uint8_t(n)}; break;
    case LengthPrefix::U32le: out = {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)}; break;
    case LengthPrefix::U32be: out = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)}; break;
    }
    out.insert(out.end(), jpeg.begin(), jpeg.end());
    return out;
}

// An APP1 segment right after SOI holding `data`.
Bytes withAppSegment(const Bytes& jpeg, const Bytes& data, int lengthError = 0)
{
    const std::size_t length = data.size() + 2 + std::size_t(lengthError);
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), {0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length)});
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// A scan that ends early at EOI: whole by its structure, but libjpeg
// meets the marker before the picture's end ("premature end of data
// segment") and would fill the rest in.
Bytes withScanCutShort(const Bytes& jpeg)
{
    Bytes out(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() * 3 / 4));
    while (out.back() == 0xFF)
        out.pop_back();
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// The same JPEG with a frame header that claims another size: a few
// bytes that could make a decoder allocate gigabytes.
Bytes withClaimedSize(Bytes jpeg, int width, int height)
{
    for (std::size_t i = 0; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = std::uint8_t(height >> 8);
            jpeg[i + 6] = std::uint8_t(height);
            jpeg[i + 7] = std::uint8_t(width >> 8);
            jpeg[i + 8] = std::uint8_t(width);
            break;
        }
    return jpeg;
}

class JpegCaptureTest : public ::testing::Test {
protected:
    CaptureOutcome capture(const TargetProfile& profile, test::ScriptedPort::Answer answer)
    {
        port.script = {std::move(answer)};
        CaptureOptions options;
        options.profile = profile;
        options.silenceLimit = std::chrono::milliseconds(300);
        frame = RawFrame(profile);
        return captureScreen(port, image, counts, {feedback, feedback, feedback, feedback}, options, &frame, &report);
    }
    test::ScriptedPort port;
    test::RecordingFeedback feedback;
    Frame image;
    RawFrame frame;
    CaptureReport report;
    TransferCounts counts;
    const Frame picture = test::noisyPicture(72, 40, 7);
    const Bytes baseline = test::libjpegEncode(picture, test::JpegLayout::Baseline);
};

TEST_F(JpegCaptureTest, AWholeJpegIsThePictureLibjpegMakesOfItAndItsBytesAsTheyCame)
{
    ASSERT_FALSE(baseline.empty());
    const struct {
        const char* name;
        Bytes jpeg;
        LengthPrefix length;
    } cases[] = {
        {"baseline", baseline, LengthPrefix::None},
        {"progressive", test::libjpegEncode(picture, test::JpegLayout::Progressive), LengthPrefix::None},
        {"restart markers", test::libjpegEncode(picture, test::JpegLayout::Restarts), LengthPrefix::None},
        {"FF D9 inside an APP segment", withAppSegment(baseline, {'x', 0xFF, 0xD9, 0xFF, 0xD9, 'y'}), LengthPrefix::None},
        {"u32le length", baseline, LengthPrefix::U32le},
        {"u32be length", baseline, LengthPrefix::U32be},
        {"u16le length", baseline, LengthPrefix::U16le},
        {"u16be length", baseline, LengthPrefix::U16be},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::LibjpegDecoded expected = test::libjpegDecode(c.jpeg);
        ASSERT_TRUE(expected.decoded && expected.warnings == 0) << expected.message;
        ASSERT_EQ(capture(askedJpegTarget(c.length), {TransferEnd::Complete, withPrefix(c.jpeg, c.length)}),
                  CaptureOutcome::Complete)
            << feedback.lastStatus();
        EXPECT_EQ(image.width, 72);
        EXPECT_EQ(image.height, 40);
        EXPECT_EQ(image.rgb, expected.picture.rgb) << "decoded otherwise than libjpeg decodes it";
        EXPECT_TRUE(frame.screen == c.jpeg) << "the frame's bytes are not the JPEG as it came";
        ASSERT_TRUE(image.sentJpeg);
        EXPECT_EQ(*image.sentJpeg, c.jpeg);
        // Saved as a JPEG, it is the same bytes, never encoded again.
        std::string error;
        const auto file = encodeScreenImage(image, "frame.jpg", &error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(*file, c.jpeg);
        EXPECT_NE(std::find(feedback.statuses.begin(), feedback.statuses.end(),
                            "JPEG read: " + withThousandsSeparators(std::uint64_t(c.jpeg.size())) + " bytes, 72 x 40 pixels."),
                  feedback.statuses.end());
    }
}

TEST_F(JpegCaptureTest, ABrokenJpegIsRefusedInWordsAndTheEarlierPictureStays)
{
    const Bytes cut(baseline.begin(), baseline.begin() + std::ptrdiff_t(baseline.size() / 2));
    TargetProfile sized = askedJpegTarget();
    sized.width = 320;
    sized.height = 240;
    TargetProfile small = askedJpegTarget();
    small.maxBytes = 1024;
    const struct {
        const char* name;
        TargetProfile profile;
        test::ScriptedPort::Answer answer;
        ExchangeEnd end;
        const char* says;
    } cases[] = {
        {"cut short", askedJpegTarget(), {TransferEnd::Complete, cut}, ExchangeEnd::Short, "of the JPEG's bytes arrived"},
        // Refused where the JPEG ends, not after waiting for bytes the
        // length only claims: the line's silence is not the fault.
        {"a length prefix too long",
         askedJpegTarget(LengthPrefix::U32le),
         {TransferEnd::Complete, withPrefix(baseline, LengthPrefix::U32le, 3), TransferEnd::TimedOut},
         ExchangeEnd::BadFrame,
         "but its length says"},
        {"a length prefix too long, the next bytes there",
         askedJpegTarget(LengthPrefix::U32le),
         {TransferEnd::Complete, [&] { Bytes b = withPrefix(baseline, LengthPrefix::U32le, 3); b.insert(b.end(), {1, 2, 3}); return b; }()},
         ExchangeEnd::BadFrame,
         "but its length says"},
        {"a length prefix too short",
         askedJpegTarget(LengthPrefix::U16be),
         {TransferEnd::Complete, withPrefix(baseline, LengthPrefix::U16be, -3)},
         ExchangeEnd::BadFrame,
         "does not end within them"},
        {"a segment length that does not chain",
         askedJpegTarget(),
         {TransferEnd::Complete, withAppSegment(baseline, {'a', 'b', 'c', 'd'}, 1)},
         ExchangeEnd::BadFrame,
         "no whole JPEG"},
        {"data libjpeg warns of", askedJpegTarget(), {TransferEnd::Complete, withScanCutShort(baseline)}, ExchangeEnd::BadFrame, "libjpeg"},
        {"another size than the profile's", sized, {TransferEnd::Complete, baseline}, ExchangeEnd::BadFrame,
         "the JPEG is 72 x 40 pixels, and the profile's size is 320 x 240"},
        {"more than max-bytes", small, {TransferEnd::Complete, baseline}, ExchangeEnd::BadFrame, "1,024"},
        {"a frame header that claims a huge picture", askedJpegTarget(), {TransferEnd::Complete, withClaimedSize(baseline, 30000, 30000)},
         ExchangeEnd::BadFrame, "30000 x 30000 pixels; a frame's side is at most 4096"},
        {"bytes after the JPEG's end", askedJpegTarget(), {TransferEnd::Complete, [&] { Bytes b = baseline; b.insert(b.end(), {0xFF, 0xD9}); return b; }()},
         ExchangeEnd::TooLong, "more than the"},
    };
    ASSERT_GT(baseline.size(), 1024u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Frame earlier = test::noisyPicture(8, 8, 1);
        image = earlier;
        EXPECT_EQ(capture(c.profile, c.answer), CaptureOutcome::Stopped);
        EXPECT_EQ(report.end, c.end) << feedback.lastStatus();
        EXPECT_TRUE(feedback.lastStatus().find(c.says) != std::string::npos) << feedback.lastStatus();
        EXPECT_EQ(image.rgb, earlier.rgb) << "a broken frame replaced the picture";
    }
}


// A camera streaming frame after frame: each found after its marker, or by
// its own SOI; junk between frames (an FF D9 among it) passed over; a frame
// cut short, so that the next one runs into it, refused, and the next one
// after it taken whole.
TEST(JpegStreamTest, FramesAreFoundBetweenJunkAndABrokenOneCostsOnlyItself)
{
    const Frame pictureA = test::noisyPicture(48, 32, 3), pictureB = test::noisyPicture(48, 32, 4);
    const Bytes a = test::libjpegEncode(pictureA, test::JpegLayout::Baseline);
    const Bytes b = test::libjpegEncode(pictureB, test::JpegLayout::Progressive);
    const Bytes cut(b.begin(), b.begin() + std::ptrdiff_t(b.size() / 2));
    const Bytes junk = {0x12, 0xFF, 0xD9, 0x00, 0x2A, 0x4A};
    for (const bool bySoi : {false, true}) {
        SCOPED_TRACE(bySoi ? "each JPEG found by its SOI" : "each JPEG after its marker");
        const Bytes marker = bySoi ? Bytes() : Bytes{0x2A, 0x4A, 0x50, 0x47, 0x2A};
        Bytes stream;
        for (const Bytes* part : {&junk, &marker, &a, &marker, &cut, &marker, &b, &junk, &marker, &a}) {
            stream.insert(stream.end(), part->begin(), part->end());
        }
        const TargetProfile p = streamingCamera(marker);
        test::PtyPair pty;
        ASSERT_TRUE(pty.ready());
        test::RecordingFeedback feedback;
        CComConnection link(feedback, feedback, p);
        link.Open(pty.path());
        ASSERT_TRUE(link.ready()) << feedback.lastStatus();
        std::thread target([&] { pty.send(stream); });
        CaptureOptions options;
        options.profile = p;
        // The stream from its first byte: the first capture purges nothing
        // (the bytes may already be waiting).
        options.continueStream = true;
        const struct {
            ExchangeEnd end;
            const Bytes* jpeg;
        } expected[] = {{ExchangeEnd::Complete, &a}, {ExchangeEnd::BadFrame, nullptr}, {ExchangeEnd::Complete, &b},
                        {ExchangeEnd::Complete, &a}};
        for (const auto& e : expected) {
            Frame image;
            TransferCounts counts;
            RawFrame frame(p);
            CaptureReport report;
            captureScreen(link, image, counts, {feedback, feedback, feedback, feedback}, options, &frame, &report);
            options.continueStream = true;
            EXPECT_EQ(report.end, e.end) << feedback.lastStatus();
            if (e.jpeg && report.end == ExchangeEnd::Complete) {
                EXPECT_TRUE(frame.screen == *e.jpeg);
                EXPECT_EQ(image.rgb, test::libjpegDecode(*e.jpeg).picture.rgb);
            }
        }
        target.join();
    }
}


// The check of a streaming JPEG camera: each frame judged, a broken one a
// fault with its reason, and the frame rate from the whole ones.
TEST(JpegCheckTest, EachFrameIsJudgedAndTheRateComesFromTheWholeOnes)
{
    const TargetProfile p = streamingCamera({0x2A, 0x4A, 0x50, 0x47, 0x2A});
    TargetFaults faults;
    faults.cutShort = true;
    faults.everyExchange = 3;  // frames 3 and 6 come cut short
    // Paced as the line would: frames faster than that would be ones that
    // had waited in the buffer, which the check warns of.
    SimulatedTarget target(TargetOptions{makeTestScreen(p), p.baudRate, faults, p});
    ASSERT_TRUE(target.ok()) << target.error();
    target.start();
    test::RecordingFeedback feedback;
    CComConnection link(feedback, feedback, p);
    link.Open(target.devicePath());
    ASSERT_TRUE(link.ready()) << feedback.lastStatus() << "; " << target.state();
    CaptureOptions options;
    options.profile = p;
    std::vector<JpegFrameFigures> frames;
    Frame last;
    const TargetCheck check = checkJpegTarget(link, {feedback, feedback, feedback, feedback}, options, 6, &frames, &last);
    ASSERT_EQ(frames.size(), 6u) << target.state();
    // Which of the first three was cut depends on where in its stream the
    // check met the target; from there on, every third.
    const auto firstBroken = std::find_if(frames.begin(), frames.begin() + 3,
                                          [](const JpegFrameFigures& f) { return f.end != ExchangeEnd::Complete; });
    ASSERT_NE(firstBroken, frames.begin() + 3) << "no frame of the first three was cut short";
    const std::size_t phase = std::size_t(firstBroken - frames.begin());
    int whole = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const JpegFrameFigures& f = frames[i];
        // Only the frames cut short are lost: the next one, which ran into
        // each, is found again within its bytes.
        EXPECT_EQ(f.end, i % 3 == phase ? ExchangeEnd::BadFrame : ExchangeEnd::Complete) << "frame " << i + 1 << ": " << f.why;
        if (f.end == ExchangeEnd::Complete) {
            ++whole;
            EXPECT_EQ(f.width, kJpegTargetWidth);
            EXPECT_EQ(f.height, kJpegTargetHeight);
        } else {
            EXPECT_TRUE(f.why.find("a second SOI") != std::string::npos) << f.why;
        }
    }
    EXPECT_EQ(whole, 4) << target.state();
    EXPECT_EQ(check.verdict(), Verdict::Fault);
    EXPECT_EQ(last.width, kJpegTargetWidth);
    const auto rate = std::find_if(check.items.begin(), check.items.end(),
                                   [](const CheckItem& i) { return i.id == "frames.rate"; });
    ASSERT_NE(rate, check.items.end());
    EXPECT_EQ(rate->verdict, Verdict::Ok) << rate->finding;
    const nlohmann::json json = jpegFramesJson(p, frames);
    EXPECT_EQ(json["frames"].size(), 6u);
    EXPECT_GT(json["lineFramesPerSecond"].get<double>(), 0.0);
}


// The simulated camera's frames, asked for one by one with a length before
// each, in each layout it sends: what the capture shows is what libjpeg
// itself makes of the very bytes that came.
TEST(JpegTargetCaptureTest, EachLayoutIsShownAsLibjpegDecodesTheBytesThatCame)
{
    const struct {
        const char* name;
        JpegFrameLayout layout;
    } layouts[] = {{"baseline", {}}, {"progressive", {true, 0, 90}}, {"restart markers", {false, 2, 75}}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.name);
        TargetProfile p;
        p.name = "camera";
        p.format = PixelFormat::Jpeg;
        p.baudRate = 921600;
        p.screenRequest = {0x35};
        p.length = LengthPrefix::U32be;
        TargetOptions options{makeTestScreen(p), 0, {}, p};
        options.jpegLayout = l.layout;
        SimulatedTarget target(std::move(options));
        ASSERT_TRUE(target.ok()) << target.error();
        target.start();
        test::RecordingFeedback feedback;
        CComConnection link(feedback, feedback, p);
        link.Open(target.devicePath());
        ASSERT_TRUE(link.ready()) << feedback.lastStatus();
        CaptureOptions capture;
        capture.profile = p;
        for (int n = 0; n < 2; ++n) {
            Frame image;
            TransferCounts counts;
            RawFrame frame(p);
            CaptureReport report;
            ASSERT_EQ(captureScreen(link, image, counts, {feedback, feedback, feedback, feedback}, capture, &frame, &report),
                      CaptureOutcome::Complete)
                << feedback.lastStatus() << "; " << target.state();
            const Bytes sent(frame.screen.begin(), frame.screen.end());
            const test::LibjpegDecoded own = test::libjpegDecode(sent);
            ASSERT_TRUE(own.decoded && own.warnings == 0) << own.message;
            EXPECT_EQ(image.width, kJpegTargetWidth);
            EXPECT_EQ(image.rgb, own.picture.rgb);
        }
    }
}


// A streamed frame whose segment (or length) claims far more than comes,
// so that it ends only when the line falls quiet: the whole frames that
// came inside it are found again, not lost with it.
TEST(JpegStreamTest, WholeFramesInsideOneThatNeverEndedAreNotLost)
{
    const Bytes a = test::libjpegEncode(test::noisyPicture(40, 24, 5), test::JpegLayout::Baseline);
    const Bytes marker = {0x2A, 0x4A, 0x50, 0x47, 0x2A};
    Bytes stream = marker;
    // SOI, then a comment segment of 65,535 bytes of which only ten come.
    stream.insert(stream.end(), {0xFF, 0xD8, 0xFF, 0xFE, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    for (int i = 0; i < 2; ++i) {
        stream.insert(stream.end(), marker.begin(), marker.end());
        stream.insert(stream.end(), a.begin(), a.end());
    }
    const TargetProfile p = streamingCamera(marker);
    test::PtyPair pty;
    ASSERT_TRUE(pty.ready());
    test::RecordingFeedback feedback;
    CComConnection link(feedback, feedback, p);
    link.Open(pty.path());
    ASSERT_TRUE(link.ready()) << feedback.lastStatus();
    pty.send(stream);
    CaptureOptions options;
    options.profile = p;
    options.continueStream = true;
    options.silenceLimit = std::chrono::milliseconds(500);
    const ExchangeEnd expected[] = {ExchangeEnd::Short, ExchangeEnd::Complete, ExchangeEnd::Complete};
    for (const ExchangeEnd end : expected) {
        Frame image;
        TransferCounts counts;
        RawFrame frame(p);
        CaptureReport report;
        captureScreen(link, image, counts, {feedback, feedback, feedback, feedback}, options, &frame, &report);
        EXPECT_EQ(report.end, end) << feedback.lastStatus();
        if (end == ExchangeEnd::Complete) {
            EXPECT_TRUE(frame.screen == a);
        }
    }
}

// A JPEG target's capture file is one whole JPEG, as a capture keeps it.
TEST(JpegRawFileTest, OnlyOneWholeJpegOfTheProfilesSizeIsACaptureFile)
{
    const Bytes a = test::libjpegEncode(test::noisyPicture(40, 24, 5), test::JpegLayout::Baseline);
    TargetProfile sized = askedJpegTarget();
    sized.width = 320;
    sized.height = 240;
    const struct {
        const char* name;
        Bytes file;
        TargetProfile profile;
        const char* refusal;  // nullptr: read
    } cases[] = {
        {"a whole JPEG", a, askedJpegTarget(), nullptr},
        {"two JPEGs", [&] { Bytes b = a; b.insert(b.end(), a.begin(), a.end()); return b; }(), askedJpegTarget(),
         "and 1"},
        {"a JPEG and junk", [&] { Bytes b = a; b.insert(b.end(), {'j', 'u', 'n', 'k'}); return b; }(), askedJpegTarget(),
         "and 4 more follow it"},
        {"a JPEG cut short", Bytes(a.begin(), a.begin() + 100), askedJpegTarget(), "before its EOI"},
        {"another size than the profile's", a, sized, "the profile's size is 320 x 240"},
    };
    test::TempFolder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.filePath("frame.raw");
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(c.file.data()), std::streamsize(c.file.size()));
        }
        std::string error;
        const std::optional<RawFrame> frame = loadRawFrame(path, c.profile, &error);
        if (!c.refusal) {
            ASSERT_TRUE(frame) << error;
            EXPECT_TRUE(frame->screen == a);
            EXPECT_EQ(decodeFrame(*frame).rgb, test::libjpegDecode(a).picture.rgb);
        } else {
            EXPECT_FALSE(frame);
            EXPECT_TRUE(error.find(c.refusal) != std::string::npos) << error;
        }
    }
}

}  // namespace
}  // namespace tavrin
