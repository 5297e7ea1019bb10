// The Windows serial backend against the simulated target, through the
// Windows serial functions. Cross-built with MinGW-w64 and run under Wine by
// scripts/windows-check.sh, which maps a COM port to the target's
// pseudo-terminal and starts one target for each suite:
//
//   Plain    tavrin-target --replay FILE            (also: nothing asked, a silent line;
//                                                    no other COM port)
//   Paced    tavrin-target --replay FILE --baud 921600
//   Stale    tavrin-target --replay FILE --stale 1000
//   Pause    tavrin-target --replay FILE --pause-after 100000 --pause-ms 1500
//   Stop     tavrin-target --replay FILE --stop-after 1000
//   Extra    tavrin-target --replay FILE --extra 100
//   HangUp   tavrin-target --replay FILE --hang-up-after 5000
//
// TAVRIN_PORT names the port (COM9), TAVRIN_EXPECTED the file the target
// serves: the screen's 307,200 bytes, then the palette's 1,024. Its bytes are
// random, so XON and XOFF (0x11, 0x13) come a thousand times each.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "serial/cancel_signal.h"
#include "serial/port_error.h"
#include "serial/port_name.h"
#include "serial/serial_port.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kScreenBytes = 640 * 480;
constexpr std::size_t kPaletteBytes = 1024;
constexpr std::uint8_t kScreenRequest = 0x35;
constexpr std::uint8_t kPaletteRequest = 0x41;
// The time-outs and queue sizes the program applies at every open.
constexpr CommTimeouts kTimeouts{50, 10, 50, 10, 50};

std::string environment(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::string portName()
{
    return environment("TAVRIN_PORT", "COM9");
}

const std::vector<std::uint8_t>& expectedBytes()
{
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b;
        const std::string path = environment("TAVRIN_EXPECTED", "");
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            b.resize(kScreenBytes + kPaletteBytes);
            b.resize(std::fread(b.data(), 1, b.size(), f));
            std::fclose(f);
        }
        return b;
    }();
    return bytes;
}

std::vector<std::uint8_t> expectedScreen()
{
    const auto& b = expectedBytes();
    return {b.begin(), b.begin() + std::ptrdiff_t(std::min(b.size(), kScreenBytes))};
}

std::vector<std::uint8_t> expectedPalette()
{
    const auto& b = expectedBytes();
    if (b.size() < kScreenBytes)
        return {};
    return {b.begin() + std::ptrdiff_t(kScreenBytes), b.end()};
}

DCB dcbOf(const LineState& s)
{
    DCB d;
    static_assert(sizeof d == sizeof s.native.dcb);
    std::memcpy(&d, s.native.dcb.data(), sizeof d);
    return d;
}

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Reads `count` bytes as a capture does: a read that ends at the interval
// time-out is a pause, and reading goes on until the bytes are all there or
// the line has been silent for `silence`, counted from the call or the
// latest bytes. So a busy machine that holds the bytes back for a moment
// never cuts an answer short.
TransferResult readAnswer(SerialPort& port, std::uint8_t* into, std::size_t count, std::chrono::milliseconds silence)
{
    std::size_t got = 0;
    auto heard = Clock::now();
    for (;;) {
        port.setDeadline(heard + silence);
        const TransferResult r = port.read(into + got, count - got);
        got += r.count;
        if (r.count > 0)
            heard = Clock::now();
        if (r.complete() || (r.end != TransferEnd::TimedOut && r.end != TransferEnd::DeadlinePassed)) {
            port.setDeadline(std::nullopt);
            return {got, r.end, r.osError};
        }
        if (r.count == 0 && Clock::now() >= heard + silence) {
            port.setDeadline(std::nullopt);
            return {got, TransferEnd::TimedOut, 0};
        }
    }
}

// An open port as the program opens it, with the settings it had given
// back at the end, as the program's Close does.
class Port : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(expectedBytes().size(), kScreenBytes + kPaletteBytes) << "TAVRIN_EXPECTED: the target's bytes";
        const PortError e = port.open(devicePathForPortName(portName()));
        ASSERT_TRUE(e.ok()) << portName() << ": " << e.describe();
        ASSERT_TRUE(port.setupQueues(400000, 10000).ok());
        ASSERT_TRUE(port.getState(saved).ok());
        LineState wanted = saved;
        wanted.baudRate = 3000000;
        wanted.byteSize = 8;
        wanted.parity = Parity::None;
        wanted.stopBits = StopBits::One;
        wanted.abortOnError = true;
        wanted.binary = true;
        const PortError set = port.setState(wanted);
        ASSERT_TRUE(set.ok()) << set.describe();
        ASSERT_TRUE(port.setTimeouts(kTimeouts).ok());
        ASSERT_TRUE(port.purgeReceived().ok());
    }

    void TearDown() override
    {
        if (port.isOpen()) {
            port.setState(saved);
            port.close();
        }
    }

    bool send(std::uint8_t request) { return port.write(&request, 1).complete(); }

    TransferResult readAnswer(std::uint8_t* into, std::size_t count, std::chrono::milliseconds silence)
    {
        return tavrin::readAnswer(port, into, count, silence);
    }

    // One whole exchange: the screen, then the palette, byte for byte.
    void exchange(std::chrono::milliseconds silence = 2000ms)
    {
        std::vector<std::uint8_t> screen(kScreenBytes), palette(kPaletteBytes);
        ASSERT_TRUE(send(kScreenRequest));
        const TransferResult s = readAnswer(screen.data(), screen.size(), silence);
        ASSERT_TRUE(s.complete()) << s.count << " of " << kScreenBytes << " screen bytes, end " << int(s.end);
        ASSERT_TRUE(send(kPaletteRequest));
        const TransferResult p = readAnswer(palette.data(), palette.size(), silence);
        ASSERT_TRUE(p.complete()) << p.count << " of " << kPaletteBytes << " palette bytes, end " << int(p.end);
        // Element by element would print thousands of lines on a fault.
        EXPECT_TRUE(screen == expectedScreen()) << "the screen's bytes differ";
        EXPECT_TRUE(palette == expectedPalette()) << "the palette's bytes differ";
        EXPECT_EQ(port.bytesArrivingWithin(100ms), 0u) << "bytes after the palette";
    }

    SerialPort port;
    LineState saved;
};

// --- Plain: a target that answers as it should --------------------------

using Plain = Port;

TEST_F(Plain, OpensByEitherNameForm)
{
    port.setState(saved);
    port.close();
    const std::string number = portName().substr(3);
    EXPECT_EQ(devicePathForPortName(portName()), "\\\\.\\COM" + number);
    EXPECT_EQ(devicePathForPortName("\\\\.\\com" + number), "\\\\.\\COM" + number);
    // The bare name as typed: ports 1 to 9 take it as well.
    for (const std::string& name : {"\\\\.\\COM" + number, "COM" + number}) {
        SerialPort p;
        const PortError e = p.open(name);
        EXPECT_TRUE(e.ok()) << name << ": " << e.describe();
        EXPECT_TRUE(p.isOpen()) << name;
    }
}

TEST_F(Plain, TheSettingsReadBackAsSet)
{
    // A pseudo-terminal starts with XON/XOFF on: not a binary line.
    EXPECT_FALSE(saved.binary);
    LineState now;
    ASSERT_TRUE(port.getState(now).ok());
    EXPECT_EQ(now.baudRate, 3000000u);
    EXPECT_EQ(now.byteSize, 8);
    EXPECT_EQ(now.parity, Parity::None);
    EXPECT_EQ(now.stopBits, StopBits::One);
    EXPECT_TRUE(now.abortOnError);
    EXPECT_TRUE(now.binary);
    const DCB d = dcbOf(now);
    EXPECT_EQ(d.BaudRate, 3000000u);
    EXPECT_EQ(d.ByteSize, 8);
    EXPECT_EQ(d.Parity, NOPARITY);
    EXPECT_EQ(d.StopBits, ONESTOPBIT);
    EXPECT_TRUE(d.fBinary);
    EXPECT_FALSE(d.fOutX) << "XON/XOFF on output would hold the request back";
    EXPECT_FALSE(d.fInX) << "XON/XOFF on input eats every 0x11 and 0x13 of the picture";
    EXPECT_FALSE(d.fNull);
    EXPECT_FALSE(d.fErrorChar);
}

TEST_F(Plain, SettingsAreGivenBackAtClose)
{
    LineState changed;
    ASSERT_TRUE(port.getState(changed).ok());
    ASSERT_NE(changed.native, saved.native);
    ASSERT_TRUE(port.setState(saved).ok());
    port.close();

    SerialPort again;
    const PortError e = again.open(devicePathForPortName(portName()));
    ASSERT_TRUE(e.ok()) << e.describe();
    LineState found;
    ASSERT_TRUE(again.getState(found).ok());
    EXPECT_EQ(found.baudRate, saved.baudRate);
    EXPECT_EQ(found.binary, saved.binary);
    EXPECT_TRUE(found.native == saved.native) << "the device-control block differs from the one found at open";
}

TEST_F(Plain, ExchangesArriveByteExact)
{
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("exchange " + std::to_string(i + 1));
        exchange();
        if (HasFatalFailure())
            return;
    }
}

TEST_F(Plain, ReadsEndAtTheirTimeOuts)
{
    // Nothing asked, nothing comes: the total time-out, 10 ms a byte and 50.
    std::vector<std::uint8_t> buffer(100);
    auto start = Clock::now();
    TransferResult r = port.read(buffer.data(), buffer.size());
    EXPECT_EQ(r.end, TransferEnd::TimedOut);
    EXPECT_EQ(r.count, 0u);
    EXPECT_GE(msSince(start), 1050);

    // Asked for more than the answer: the interval time-out after its last
    // byte ends the read with the whole answer, long before the total one
    // (over 50 minutes). The interval is a second here, so a busy machine
    // that holds the bytes back for a moment does not end it early.
    ASSERT_TRUE(port.setTimeouts({1000, 10, 50, 10, 50}).ok());
    std::vector<std::uint8_t> screen(kScreenBytes + 100);
    ASSERT_TRUE(send(kScreenRequest));
    start = Clock::now();
    r = port.read(screen.data(), screen.size());
    EXPECT_EQ(r.end, TransferEnd::TimedOut);
    EXPECT_EQ(r.count, kScreenBytes);
    EXPECT_GE(msSince(start), 1000);
    EXPECT_LT(msSince(start), 600000);
    screen.resize(kScreenBytes);
    EXPECT_TRUE(screen == expectedScreen());
    ASSERT_TRUE(send(kPaletteRequest));
    std::vector<std::uint8_t> palette(kPaletteBytes);
    EXPECT_TRUE(readAnswer(palette.data(), palette.size(), 2000ms).complete());
}

TEST_F(Plain, ASilentLineEndsAtTheSilenceLimit)
{
    // No request, so no answer: the silence limit ends the wait, with
    // nothing read, however long the total time-out would be.
    std::vector<std::uint8_t> screen(kScreenBytes);
    const auto start = Clock::now();
    const TransferResult r = readAnswer(screen.data(), screen.size(), 1500ms);
    EXPECT_EQ(r.end, TransferEnd::TimedOut);
    EXPECT_EQ(r.count, 0u);
    EXPECT_GE(msSince(start), 1500);
    EXPECT_LT(msSince(start), 60000);
}

TEST_F(Plain, TheDeadlineEndsAWait)
{
    std::vector<std::uint8_t> screen(kScreenBytes);
    port.setDeadline(Clock::now() + 300ms);
    const auto start = Clock::now();
    const TransferResult r = port.read(screen.data(), screen.size());
    EXPECT_EQ(r.end, TransferEnd::DeadlinePassed);
    EXPECT_GE(msSince(start), 300);
}

TEST_F(Plain, TheCancelSignalEndsAWaitFromAnotherThread)
{
    CancelSignal stop;
    port.setCancelSignal(&stop);
    std::vector<std::uint8_t> screen(kScreenBytes);
    std::thread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stop.trigger();
    });
    const auto start = Clock::now();
    const TransferResult r = port.read(screen.data(), screen.size());
    stopper.join();
    EXPECT_EQ(r.end, TransferEnd::Cancelled);
    EXPECT_EQ(r.count, 0u);
    // Well before the total time-out of the read (over 50 minutes).
    EXPECT_LT(msSince(start), 60000);
    // Once cleared, the port reads again.
    stop.clear();
    exchange();
}

TEST_F(Plain, AQuietCheckKeepsTheByteItSaw)
{
    // The check waits for a byte to arrive; that byte is the answer's first.
    ASSERT_TRUE(send(kScreenRequest));
    EXPECT_GT(port.bytesArrivingWithin(5000ms), 0u);
    std::vector<std::uint8_t> screen(kScreenBytes);
    const TransferResult r = readAnswer(screen.data(), screen.size(), 2000ms);
    ASSERT_TRUE(r.complete()) << r.count;
    EXPECT_TRUE(screen == expectedScreen());
    ASSERT_TRUE(send(kPaletteRequest));
    std::vector<std::uint8_t> palette(kPaletteBytes);
    EXPECT_TRUE(readAnswer(palette.data(), palette.size(), 2000ms).complete());
}

// A wait on the cancel signal itself (its event): it ends at the trigger,
// from another thread or given before, and otherwise at its limit.
TEST(CancelSignal, AWaitEndsAtTheTriggerOrItsLimit)
{
    CancelSignal stop;
    ASSERT_NE(stop.event(), nullptr);
    auto start = Clock::now();
    EXPECT_FALSE(stop.waitFor(200ms));
    EXPECT_GE(msSince(start), 200);

    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stop.trigger();
    });
    start = Clock::now();
    EXPECT_TRUE(stop.waitFor(std::chrono::hours(1)));
    stopper.join();
    EXPECT_LT(msSince(start), 60000);
    EXPECT_TRUE(stop.waitFor(0ms)) << "a trigger given before the wait";

    stop.clear();
    start = Clock::now();
    EXPECT_FALSE(stop.waitFor(100ms)) << "cleared";
    EXPECT_GE(msSince(start), 100);
}

TEST(PlainErrors, AMissingPortIsRefusedWithTheSystemsReason)
{
    SerialPort p;
    const PortError e = p.open(devicePathForPortName("COM77"));
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.kind, PortErrorKind::System);
    EXPECT_EQ(e.osError, ERROR_FILE_NOT_FOUND);
    const std::string text = e.describe();
    EXPECT_NE(text, "system error 2") << "no text from FormatMessage";
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '.');
    std::printf("COM77: %s\n", text.c_str());
}

TEST(PlainErrors, ADeviceThatIsNoPortIsNoTerminal)
{
    SerialPort p;
    const PortError e = p.open("NUL");
    ASSERT_TRUE(e.ok()) << e.describe();
    const PortError q = p.setupQueues(400000, 10000);
    EXPECT_EQ(q.kind, PortErrorKind::NotATerminal) << q.describe();
}

// The checks reach the target and nothing else: no other COM port works as
// a serial port, so no real serial port of the machine is touched. (Wine
// keeps a device object for each port it found at its start, with nothing
// behind it once its mapping is gone: such a name opens, but is no port.)
TEST(Isolation, NoOtherComPortIsASerialPort)
{
    const std::string ours = devicePathForPortName(portName());
    for (int n = 1; n <= 32; ++n) {
        const std::string name = "\\\\.\\COM" + std::to_string(n);
        if (name == ours)
            continue;
        SerialPort p;
        if (!p.open(name).ok())
            continue;
        std::printf("%s opens as a name only\n", name.c_str());
        LineState s;
        const PortError e = p.getState(s);
        EXPECT_FALSE(e.ok()) << name << " is a serial port";
    }
}

// --- Paced: the bytes arrive as fast as 921,600 baud allows ----------------

using Paced = Port;

TEST_F(Paced, AnAnswerThatTricklesInArrivesByteExact)
{
    exchange();
}

// --- Stale: bytes wait on the line before the port opens -------------------

TEST(Stale, BytesSentBeforeTheOpenAreThrownAway)
{
    SerialPort port;
    const PortError e = port.open(devicePathForPortName(portName()));
    ASSERT_TRUE(e.ok()) << e.describe();
    LineState saved;
    ASSERT_TRUE(port.getState(saved).ok());
    LineState wanted = saved;
    wanted.baudRate = 3000000;
    wanted.binary = true;
    ASSERT_TRUE(port.setState(wanted).ok());
    ASSERT_TRUE(port.setTimeouts(kTimeouts).ok());
    EXPECT_EQ(port.bytesArrivingWithin(2000ms), 1000u) << "the target's stale bytes wait";
    ASSERT_TRUE(port.purgeReceived().ok());
    EXPECT_EQ(port.bytesArrivingWithin(200ms), 0u) << "the purge left bytes";
    // The answer that follows is the answer alone.
    std::uint8_t request = kScreenRequest;
    ASSERT_TRUE(port.write(&request, 1).complete());
    std::vector<std::uint8_t> screen(kScreenBytes);
    const TransferResult r = readAnswer(port, screen.data(), screen.size(), 2000ms);
    ASSERT_TRUE(r.complete()) << r.count;
    EXPECT_TRUE(screen == expectedScreen());
    request = kPaletteRequest;
    ASSERT_TRUE(port.write(&request, 1).complete());
    std::vector<std::uint8_t> palette(kPaletteBytes);
    EXPECT_TRUE(readAnswer(port, palette.data(), palette.size(), 2000ms).complete());
    port.setState(saved);
}

// --- Pause: the target stops for 1.5 s in the middle of the screen --------

using Pause = Port;

TEST_F(Pause, APauseShorterThanTheSilenceLimitIsNoFault)
{
    // The read itself ends at the pause (the interval time-out, half a
    // second here, well beyond any hold-up of a busy machine and well
    // within the pause) with the bytes before it...
    ASSERT_TRUE(port.setTimeouts({500, 10, 50, 10, 50}).ok());
    ASSERT_TRUE(send(kScreenRequest));
    std::vector<std::uint8_t> screen(kScreenBytes);
    const TransferResult first = port.read(screen.data(), screen.size());
    EXPECT_EQ(first.end, TransferEnd::TimedOut);
    EXPECT_EQ(first.count, 100000u);
    // ...and reading on, the rest comes.
    const TransferResult rest = readAnswer(screen.data() + first.count, screen.size() - first.count, 4000ms);
    ASSERT_TRUE(rest.complete()) << first.count + rest.count;
    EXPECT_TRUE(screen == expectedScreen());
    ASSERT_TRUE(send(kPaletteRequest));
    std::vector<std::uint8_t> palette(kPaletteBytes);
    EXPECT_TRUE(readAnswer(palette.data(), palette.size(), 2000ms).complete());
    EXPECT_TRUE(palette == expectedPalette());
}

// --- Stop: the target falls silent after 1,000 bytes -----------------------

using Stop = Port;

TEST_F(Stop, AnAnswerThatBreaksOffEndsAtTheSilenceLimitWithWhatCame)
{
    ASSERT_TRUE(send(kScreenRequest));
    std::vector<std::uint8_t> screen(kScreenBytes);
    const auto start = Clock::now();
    const TransferResult r = readAnswer(screen.data(), screen.size(), 1500ms);
    EXPECT_EQ(r.end, TransferEnd::TimedOut);
    ASSERT_EQ(r.count, 1000u);
    EXPECT_GE(msSince(start), 1500);
    EXPECT_TRUE(std::equal(screen.begin(), screen.begin() + 1000, expectedScreen().begin()));
}

// --- Extra: each screen answer is 100 bytes too long -----------------------

using Extra = Port;

TEST_F(Extra, BytesAfterTheAnswerAreSeen)
{
    ASSERT_TRUE(send(kScreenRequest));
    std::vector<std::uint8_t> screen(kScreenBytes);
    const TransferResult r = readAnswer(screen.data(), screen.size(), 2000ms);
    ASSERT_TRUE(r.complete()) << r.count;
    EXPECT_TRUE(screen == expectedScreen());
    // The answer must end here: bytes after it are seen, and thrown away
    // until the line is quiet, all 100 of them.
    EXPECT_GT(port.bytesArrivingWithin(5000ms), 0u);
    EXPECT_EQ(port.discardUntilQuiet(500ms, 10000ms), 100u);
    EXPECT_EQ(port.bytesArrivingWithin(200ms), 0u);
}

// --- HangUp: the target hangs up after 5,000 bytes -------------------------

using HangUp = Port;

TEST_F(HangUp, AReadEndsWhenTheTargetHangsUp)
{
    ASSERT_TRUE(send(kScreenRequest));
    std::vector<std::uint8_t> screen(kScreenBytes);
    const auto start = Clock::now();
    const TransferResult r = readAnswer(screen.data(), screen.size(), 20000ms);
    EXPECT_EQ(r.end, TransferEnd::HungUp) << "osError " << r.osError;
    EXPECT_EQ(r.count, 5000u);
    // At once, not after the silence limit.
    EXPECT_LT(msSince(start), 15000);
    EXPECT_TRUE(std::equal(screen.begin(), screen.begin() + std::ptrdiff_t(r.count), expectedScreen().begin()));
    // A request to a target that is gone fails too, and closing works.
    std::uint8_t request = kPaletteRequest;
    EXPECT_FALSE(port.write(&request, 1).complete());
    port.close();
    EXPECT_FALSE(port.isOpen());
}

}  // namespace
}  // namespace tavrin
