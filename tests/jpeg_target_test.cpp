// The simulated target as a JPEG camera, read straight off its
// pseudo-terminal (no capture in between): each frame is [sync] [length
// prefix] JPEG, a JPEG libjpeg decodes without a warning at the profile's
// size, laid out as asked, different from the frame before; and each fault
// makes its frames wrong in exactly the way it says, and only those frames.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/jpeg_framing.h"
#include "support/libjpeg_pictures.h"
#include "support/processes.h"
#include "tools/target/simulated_target.h"

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;
using State = JpegFraming::State;

const Bytes kSync{'*', 'J', 'P', 'G', '*'};

// A pseudo-terminal's slave opened as a host would, raw, and read as it is.
class RawPort {
public:
    explicit RawPort(const std::string& path)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios t{};
        if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0) {
            error_ = "cannot open " + path + ": " + std::strerror(errno);
            return;
        }
        // TCSANOW: a flush would throw away what the target has sent.
        ::cfmakeraw(&t);
        if (::tcsetattr(fd_, TCSANOW, &t) != 0)
            error_ = "cannot make " + path + " raw: " + std::strerror(errno);
    }
    ~RawPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;

    ::testing::AssertionResult ready() const
    {
        return error_.empty() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << error_;
    }
    void send(const Bytes& request) const
    {
        ASSERT_EQ(::write(fd_, request.data(), request.size()), ssize_t(request.size())) << std::strerror(errno);
    }
    // Reads until `enough` says the bytes so far are enough; false when a
    // minute passes first.
    bool readUntil(const std::function<bool(const Bytes&)>& enough)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!enough(bytes)) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                continue;
            std::uint8_t chunk[65536];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n > 0)
                bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return true;
    }
    Bytes bytes;

private:
    int fd_ = -1;
    std::string error_;
};

// The byte count a prefix of `form` says, read the plain way.
std::size_t prefixBytes(LengthPrefix form)
{
    return form == LengthPrefix::None ? 0 : form == LengthPrefix::U16le || form == LengthPrefix::U16be ? 2 : 4;
}
std::uint32_t prefixValue(LengthPrefix form, const std::uint8_t* p)
{
    switch (form) {
    case LengthPrefix::None: return 0;
    case LengthPrefix::U16le: return std::uint32_t(p[0] | p[1] << 8);
    case LengthPrefix::U16be: return std::uint32_t(p[0] << 8 | p[1]);
    case LengthPrefix::U32le: return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    case LengthPrefix::U32be: return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
    }
    return 0;
}

// One frame as it came: what its prefix says, its JPEG as far as its own
// structure goes, and what came after that before the next frame.
struct ServedFrame {
    std::optional<std::uint32_t> said;
    Bytes jpeg;
    State state = State::NeedMore;
    std::string why;
    Bytes after;
};

// The JPEG at the start of `bytes` (up to `end`), by its structure.
ServedFrame frameAt(const Bytes& bytes, std::size_t from, std::size_t end, LengthPrefix form)
{
    ServedFrame f;
    const std::size_t prefix = prefixBytes(form);
    if (prefix) {
        if (end - from < prefix)
            return f;
        f.said = prefixValue(form, bytes.data() + from);
        from += prefix;
    }
    JpegFraming framing(std::size_t(1) << 24);
    const std::size_t used = framing.feed(bytes.data() + from, end - from);
    f.jpeg.assign(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(from + used));
    f.state = framing.state();
    f.why = framing.why();
    if (f.state == State::Complete)
        f.after.assign(bytes.begin() + std::ptrdiff_t(from + used), bytes.begin() + std::ptrdiff_t(end));
    return f;
}

// The whole frames of a stream: each from its sync marker to the next one;
// with no marker, from SOI (or its prefix) to the next SOI, or with a
// prefix, to the JPEG's end. The last frame, which may go on, is left out.
std::vector<ServedFrame> framesOf(const Bytes& stream, const Bytes& sync, LengthPrefix form)
{
    std::vector<ServedFrame> frames;
    if (!sync.empty()) {
        auto at = std::search(stream.begin(), stream.end(), sync.begin(), sync.end());
        while (at != stream.end()) {
            const auto next = std::search(at + std::ptrdiff_t(sync.size()), stream.end(), sync.begin(), sync.end());
            if (next == stream.end())
                break;
            frames.push_back(frameAt(stream, std::size_t(at - stream.begin()) + sync.size(),
                                     std::size_t(next - stream.begin()), form));
            at = next;
        }
        return frames;
    }
    const Bytes soi{0xFF, 0xD8};
    for (std::size_t at = 0; at < stream.size();) {
        ServedFrame f = frameAt(stream, at, stream.size(), form);
        if (f.state != State::Complete)
            break;
        const std::size_t end = at + prefixBytes(form) + f.jpeg.size();
        std::size_t next = end;
        if (form == LengthPrefix::None) {
            const auto found = std::search(stream.begin() + std::ptrdiff_t(end), stream.end(), soi.begin(), soi.end());
            if (found == stream.end())
                break;
            next = std::size_t(found - stream.begin());
        } else if (end == stream.size()) {
            break;
        }
        f.after.assign(stream.begin() + std::ptrdiff_t(end), stream.begin() + std::ptrdiff_t(next));
        frames.push_back(std::move(f));
        at = next;
    }
    return frames;
}

std::size_t occurrences(const Bytes& bytes, const Bytes& what)
{
    std::size_t n = 0;
    for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), what.begin(), what.end())) != bytes.end(); ++at)
        ++n;
    return n;
}

TargetProfile jpegTarget(bool streams, const Bytes& sync, LengthPrefix length, int width = 0, int height = 0)
{
    TargetProfile p;
    p.name = "jpeg-camera";
    p.format = PixelFormat::Jpeg;
    p.width = width;
    p.height = height;
    if (!streams)
        p.screenRequest = {0x35};
    p.paletteRequest = {};
    p.sync = sync;
    p.baudRate = 921600;
    p.length = length;
    return p;
}

// A simulated JPEG target and the raw port the test reads it on.
class JpegTarget {
public:
    JpegTarget(const TargetProfile& profile, TargetFaults faults = {}, JpegFrameLayout layout = {})
        : profile_(profile)
    {
        TargetOptions options{makeTestScreen(profile), 0, std::move(faults), profile};
        options.jpegLayout = layout;
        target_ = std::make_unique<SimulatedTarget>(std::move(options));
        if (target_->ok())
            port_ = std::make_unique<RawPort>(target_->devicePath());
        if (port_ && port_->ready())
            target_->start();
    }
    ::testing::AssertionResult ready() const
    {
        if (!target_->ok())
            return ::testing::AssertionFailure() << target_->state();
        return port_->ready();
    }
    // `count` whole frames: asked for (one more than that), or streamed.
    std::vector<ServedFrame> frames(std::size_t count)
    {
        if (!profile_.streams())
            for (std::size_t i = 0; i <= count; ++i)
                port_->send(profile_.screenRequest);
        std::vector<ServedFrame> got;
        const bool read = port_->readUntil([&](const Bytes& bytes) {
            got = framesOf(bytes, profile_.sync, profile_.length);
            return got.size() >= count;
        });
        EXPECT_TRUE(read) << "only " << got.size() << " of " << count << " frames in " << port_->bytes.size()
                          << " bytes; " << target_->state();
        got.resize(std::min(got.size(), count));
        return got;
    }
    const Bytes& bytes() const { return port_->bytes; }

private:
    TargetProfile profile_;
    std::unique_ptr<SimulatedTarget> target_;
    std::unique_ptr<RawPort> port_;
};

// Success when `f` is a whole JPEG with nothing after it, its prefix right,
// and libjpeg decodes it without a warning at width x height.
::testing::AssertionResult wholeFrame(const ServedFrame& f, int width, int height, test::LibjpegDecoded* decoded = nullptr)
{
    if (f.state != State::Complete)
        return ::testing::AssertionFailure() << "the JPEG does not end whole: " << f.why;
    if (!f.after.empty())
        return ::testing::AssertionFailure() << f.after.size() << " bytes after the JPEG's end";
    if (f.said && *f.said != f.jpeg.size())
        return ::testing::AssertionFailure() << "the prefix says " << *f.said << " bytes, the JPEG is " << f.jpeg.size();
    test::LibjpegDecoded d = test::libjpegDecode(f.jpeg);
    if (!d.decoded || d.warnings)
        return ::testing::AssertionFailure() << "libjpeg: " << d.message << " (" << d.warnings << " warnings)";
    if (d.width != width || d.height != height)
        return ::testing::AssertionFailure() << "the JPEG is " << d.width << " x " << d.height << ", not " << width
                                             << " x " << height;
    if (decoded)
        *decoded = std::move(d);
    return ::testing::AssertionSuccess();
}

struct ServingCase {
    const char* name;
    TargetProfile profile;
    JpegFrameLayout layout;
    int width, height;  // what every frame must be
};

TEST(JpegTargetTest, EachFrameIsAJpegLibjpegDecodesAtTheProfilesSizeAndTheNextOneDiffers)
{
    const ServingCase cases[] = {
        {"streamed after a marker, no length, each frame's own size",
         jpegTarget(true, kSync, LengthPrefix::None), {}, kJpegTargetWidth, kJpegTargetHeight},
        {"streamed from SOI, u32le, a size given", jpegTarget(true, {}, LengthPrefix::U32le, 96, 64), {}, 96, 64},
        {"asked, after a marker, u16be", jpegTarget(false, {'R', 'D', 'Y'}, LengthPrefix::U16be), {},
         kJpegTargetWidth, kJpegTargetHeight},
        {"progressive, u32be", jpegTarget(true, kSync, LengthPrefix::U32be), {.progressive = true},
         kJpegTargetWidth, kJpegTargetHeight},
        {"restart markers, from SOI", jpegTarget(true, {}, LengthPrefix::None, 160, 120), {.restartInterval = 4},
         160, 120},
        {"asked, progressive with restart markers, u16le", jpegTarget(false, {}, LengthPrefix::U16le, 200, 150),
         {.progressive = true, .restartInterval = 2}, 200, 150},
    };
    for (const ServingCase& c : cases) {
        SCOPED_TRACE(c.name);
        JpegTarget target(c.profile, {}, c.layout);
        ASSERT_TRUE(target.ready());
        const std::vector<ServedFrame> frames = target.frames(3);
        ASSERT_EQ(frames.size(), 3u);
        std::vector<test::LibjpegDecoded> pictures(frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "frame " << i + 1);
            const Bytes& jpeg = frames[i].jpeg;
            ASSERT_TRUE(wholeFrame(frames[i], c.width, c.height, &pictures[i]));
            EXPECT_EQ(frames[i].said.has_value(), c.profile.length != LengthPrefix::None);
            // Laid out as asked: a progressive frame header and many scans,
            // or one; a restart interval and its markers.
            EXPECT_EQ(occurrences(jpeg, {0xFF, 0xC2}), c.layout.progressive ? 1u : 0u);
            EXPECT_EQ(occurrences(jpeg, {0xFF, 0xC0}), c.layout.progressive ? 0u : 1u);
            EXPECT_EQ(occurrences(jpeg, {0xFF, 0xDA}), c.layout.progressive ? 10u : 1u);
            EXPECT_EQ(occurrences(jpeg, {0xFF, 0xDD}), c.layout.restartInterval ? 1u : 0u);
            if (c.layout.restartInterval) {
                EXPECT_GE(occurrences(jpeg, {0xFF, 0xD0}), 1u);
            }
        }
        EXPECT_FALSE(samePixels(pictures[0].picture, pictures[1].picture)) << "frames 1 and 2 look the same";
        EXPECT_FALSE(samePixels(pictures[1].picture, pictures[2].picture)) << "frames 2 and 3 look the same";
    }
}

// An asked target answers each request with one frame and nothing more:
// the second answer's marker follows the first frame's end at once.
TEST(JpegTargetTest, AnAskedTargetSendsNothingBetweenItsAnswers)
{
    const TargetProfile profile = jpegTarget(false, kSync, LengthPrefix::U32le);
    JpegTarget target(profile);
    ASSERT_TRUE(target.ready());
    const std::vector<ServedFrame> frames = target.frames(2);
    ASSERT_EQ(frames.size(), 2u);
    const std::size_t firstAnswer = kSync.size() + 4 + frames[0].jpeg.size();
    ASSERT_GE(target.bytes().size(), firstAnswer + kSync.size());
    EXPECT_TRUE(std::equal(kSync.begin(), kSync.end(), target.bytes().begin())) << "the answer does not start with the marker";
    EXPECT_TRUE(std::equal(kSync.begin(), kSync.end(), target.bytes().begin() + std::ptrdiff_t(firstAnswer)))
        << "something came between the first frame's end and the second answer";
}

struct FaultCase {
    const char* name;
    TargetProfile profile;
    TargetFaults faults;
    // What a faulted frame must be (every other frame must be whole).
    std::function<void(const ServedFrame& faulted)> check;
    JpegFrameLayout layout = {};
};

TargetFaults every2nd(std::function<void(TargetFaults&)> set)
{
    TargetFaults f;
    f.everyExchange = 2;
    set(f);
    return f;
}

bool holdsFFD8(const Bytes& bytes) { return occurrences(bytes, {0xFF, 0xD8}) > 0; }

TEST(JpegTargetTest, EachFaultMakesItsFramesWrongAsItSaysAndOnlyThose)
{
    const int w = kJpegTargetWidth, h = kJpegTargetHeight;
    const FaultCase cases[] = {
        {"cut short", jpegTarget(true, kSync, LengthPrefix::U32le), every2nd([](TargetFaults& f) { f.cutShort = true; }),
         [](const ServedFrame& f) {
             EXPECT_EQ(f.state, State::NeedMore) << "a cut JPEG ended: " << f.why;
             ASSERT_TRUE(f.said);
             EXPECT_EQ(f.jpeg.size(), *f.said / 2) << "not half of the JPEG the prefix counts";
         }},
        {"a bad segment length", jpegTarget(true, kSync, LengthPrefix::None),
         every2nd([](TargetFaults& f) { f.badSegmentLength = true; }),
         [](const ServedFrame& f) {
             EXPECT_EQ(f.state, State::Broken);
             EXPECT_NE(f.why.find("do not chain"), std::string::npos) << f.why;
             // A comment right after SOI; where its length says the next
             // marker is, there is none, and one byte earlier there is.
             ASSERT_GE(f.jpeg.size(), 6u);
             EXPECT_EQ(f.jpeg[2], 0xFF);
             EXPECT_EQ(f.jpeg[3], 0xFE);
             const std::size_t next = 4 + std::size_t(f.jpeg[4] << 8 | f.jpeg[5]);
             ASSERT_EQ(f.jpeg.size(), next) << "it broke elsewhere than at the comment's end";
             const test::LibjpegDecoded d = test::libjpegDecode(f.jpeg);
             EXPECT_TRUE(!d.decoded || d.warnings > 0) << "libjpeg took a broken chain without a word";
         }},
        {"a length prefix 3 too long", jpegTarget(true, kSync, LengthPrefix::U16le),
         every2nd([](TargetFaults& f) { f.lengthOff = 3; }),
         [&](const ServedFrame& f) {
             EXPECT_EQ(f.state, State::Complete) << f.why;
             ASSERT_TRUE(f.said);
             EXPECT_EQ(*f.said, f.jpeg.size() + 3);
             ServedFrame honest = f;
             honest.said.reset();
             EXPECT_TRUE(wholeFrame(honest, w, h)) << "the JPEG itself is not whole";
         }},
        {"a length prefix 3 too short, from SOI", jpegTarget(true, {}, LengthPrefix::U32be),
         every2nd([](TargetFaults& f) { f.lengthOff = -3; }),
         [&](const ServedFrame& f) {
             ASSERT_TRUE(f.said);
             EXPECT_EQ(*f.said + 3, f.jpeg.size());
             ServedFrame honest = f;
             honest.said.reset();
             EXPECT_TRUE(wholeFrame(honest, w, h));
         }},
        {"FF D9 inside an APP segment (a trap)", jpegTarget(true, {}, LengthPrefix::None),
         every2nd([](TargetFaults& f) { f.endMarkerInApp = true; }),
         [&](const ServedFrame& f) {
             EXPECT_TRUE(wholeFrame(f, w, h));
             const Bytes eoi{0xFF, 0xD9};
             const auto first = std::search(f.jpeg.begin(), f.jpeg.end(), eoi.begin(), eoi.end());
             EXPECT_LT(first - f.jpeg.begin(), 40) << "no FF D9 early in the JPEG to be taken for its end";
             ASSERT_GE(f.jpeg.size(), 4u);
             EXPECT_EQ(f.jpeg[3], 0xEB) << "not in an APP segment right after SOI";
         }},
        {"junk between frames, before the marker", jpegTarget(true, kSync, LengthPrefix::U32le),
         every2nd([](TargetFaults& f) { f.junkAfter = 40; }),
         [&](const ServedFrame& f) {
             ServedFrame jpegAlone = f;
             jpegAlone.after.clear();
             EXPECT_TRUE(wholeFrame(jpegAlone, w, h));
             EXPECT_EQ(f.after.size(), 40u) << "not the junk asked for (or a marker inside it)";
             EXPECT_GT(occurrences(f.after, {0xFF, 0xD9}), 0u);
             EXPECT_GT(occurrences(f.after, {'*', 'J', 'P'}), 0u) << "no start of the marker in the junk";
         }},
        {"junk between frames, before SOI", jpegTarget(true, {}, LengthPrefix::None),
         every2nd([](TargetFaults& f) { f.junkAfter = 40; }),
         [&](const ServedFrame& f) {
             ServedFrame jpegAlone = f;
             jpegAlone.after.clear();
             EXPECT_TRUE(wholeFrame(jpegAlone, w, h));
             EXPECT_EQ(f.after.size(), 40u);
             EXPECT_FALSE(holdsFFD8(f.after));
             EXPECT_GT(occurrences(f.after, {0xFF, 0xD9}), 0u);
         }},
    };
    // A corrupt byte in the scan, in each layout: the chain holds, libjpeg warns.
    const auto corruptScan = [](const ServedFrame& f) {
        EXPECT_EQ(f.state, State::Complete) << "its chain broke: " << f.why;
        EXPECT_TRUE(f.after.empty());
        ASSERT_TRUE(f.said);
        EXPECT_EQ(*f.said, f.jpeg.size());
        const test::LibjpegDecoded d = test::libjpegDecode(f.jpeg);
        EXPECT_TRUE(d.decoded) << d.message;
        EXPECT_GT(d.warnings, 0) << "libjpeg saw nothing wrong";
    };
    const auto corrupt = every2nd([](TargetFaults& f) { f.corruptScan = true; });
    const FaultCase corruptCases[] = {
        {"a corrupt byte in the scan", jpegTarget(true, kSync, LengthPrefix::U32be), corrupt, corruptScan},
        {"a corrupt byte in a progressive scan", jpegTarget(true, kSync, LengthPrefix::U32be), corrupt, corruptScan,
         {.progressive = true}},
        {"a corrupt byte amid restart markers", jpegTarget(true, {}, LengthPrefix::U32le), corrupt, corruptScan,
         {.restartInterval = 1}},
    };
    std::vector<FaultCase> all(std::begin(cases), std::end(cases));
    all.insert(all.end(), std::begin(corruptCases), std::end(corruptCases));
    for (const FaultCase& c : all) {
        SCOPED_TRACE(c.name);
        JpegTarget target(c.profile, c.faults, c.layout);
        ASSERT_TRUE(target.ready());
        const std::vector<ServedFrame> frames = target.frames(4);
        ASSERT_EQ(frames.size(), 4u);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "frame " << i + 1);
            if (i % 2 == 1)
                c.check(frames[i]);
            else
                EXPECT_TRUE(wholeFrame(frames[i], w, h)) << "a frame the fault is not for";
        }
    }
}

// One exchange only, as the other faults do: asked three times, the second
// answer is cut short, the others whole (and the third follows the cut one
// at once: the rest of it never comes).
TEST(JpegTargetTest, AFaultForOneExchangeOnly)
{
    TargetFaults faults;
    faults.onlyExchange = 2;
    faults.cutShort = true;
    JpegTarget target(jpegTarget(false, kSync, LengthPrefix::U16be), faults);
    ASSERT_TRUE(target.ready());
    const std::vector<ServedFrame> frames = target.frames(3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(wholeFrame(frames[0], kJpegTargetWidth, kJpegTargetHeight));
    EXPECT_EQ(frames[1].state, State::NeedMore);
    ASSERT_TRUE(frames[1].said);
    EXPECT_EQ(frames[1].jpeg.size(), *frames[1].said / 2);
    EXPECT_TRUE(wholeFrame(frames[2], kJpegTargetWidth, kJpegTargetHeight));
}

// The same through tavrin-target's command line, its port read raw: the
// options reach the frames.
TEST(JpegTargetTest, TheCommandLineServesJpegFramesWithTheirFaults)
{
    test::TargetProcess process({"--profile", "camera-jpeg", "--fault-every", "2", "--eoi-in-app", "--junk-after",
                                 "16", "--restarts", "3"});
    ASSERT_TRUE(process.ready());
    RawPort port(process.port.toStdString());
    ASSERT_TRUE(port.ready());
    // Frames sent before the port was raw may have been altered by the
    // tty: only those after the first whole one count.
    std::vector<ServedFrame> frames;
    ASSERT_TRUE(port.readUntil([&](const Bytes& bytes) {
        frames = framesOf(bytes, kSync, LengthPrefix::None);
        return frames.size() >= 8;
    }));
    frames.erase(frames.begin(), frames.begin() + 2);
    std::size_t trapped = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        const ServedFrame& f = frames[i];
        ServedFrame jpegAlone = f;
        jpegAlone.after.clear();
        EXPECT_TRUE(wholeFrame(jpegAlone, kJpegTargetWidth, kJpegTargetHeight));
        EXPECT_GE(occurrences(f.jpeg, {0xFF, 0xDD}), 1u) << "no restart interval";
        const bool trap = f.jpeg.size() > 3 && f.jpeg[3] == 0xEB;
        EXPECT_EQ(f.after.size(), trap ? 16u : 0u);
        trapped += trap;
        if (i > 0) {
            EXPECT_NE(trap, frames[i - 1].jpeg.size() > 3 && frames[i - 1].jpeg[3] == 0xEB) << "not every second frame";
        }
    }
    EXPECT_EQ(trapped, frames.size() / 2);
}

TEST(JpegTargetTest, JpegOptionsAreRefusedWhereTheyCannotApply)
{
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--progressive"}, "--progressive needs a JPEG target"},
        {{"--profile", "camera-jpeg", "--length-off", "3"}, "--length-off needs a length prefix"},
        {{"--profile", "camera-jpeg", "--length", "u32le", "--length-off", "0"}, "--length-off needs a whole number"},
        {{"--profile", "camera-jpeg", "--restarts", "0"}, "--restarts needs a whole number from 1 to 65535"},
        {{"--profile", "camera-jpeg", "--fault-only", "1", "--fault-every", "2"}, "use one"},
        {{"--profile", "camera-jpeg", "--fault-every", "0"}, "--fault-every counts exchanges from 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const test::RunResult r = test::run(TAVRIN_TARGET_PATH, c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    }
}

}  // namespace
}  // namespace tavrin
