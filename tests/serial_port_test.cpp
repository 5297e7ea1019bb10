// The termios serial port against real pseudo-terminals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <numeric>
#include <thread>

#include "serial/port_name.h"
#include "serial/serial_port.h"
#include "support/pty_fixture.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts from 0 to 255, so the control bytes a cooked terminal acts on or changes, such as 0x03,
// 0x0A, 0x0D and 0x11, are among the bytes sent.
std::vector<unsigned char> allByteValues()
{
    std::vector<unsigned char> v(256);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

// Waits until `count` received bytes wait in the port's input queue.
bool waitUntilQueued(const SerialPort& port, int count)
{
    // The deadline turns bytes that never come into a failed assertion instead of an endless loop.
    const auto giveUp = Clock::now() + 5s;
    int queued = 0;
    while (::ioctl(port.nativeHandle(), FIONREAD, &queued) == 0 && queued < count && Clock::now() < giveUp)
        std::this_thread::sleep_for(1ms);
    // Judged by the last count rather than by why the loop ended, so bytes seen in the final pass
    // still count even if the deadline has just gone by.
    return queued >= count;
}

// Every test gets its own pseudo-terminal with the port already open on its path. A fatal failure
// in SetUp keeps the test body from running.
class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ready());
        const PortError e = port.open(pty.path());
        ASSERT_TRUE(e.ok()) << e.describe();
    }

    // Starts from the state the port reports and changes only the fields named here, so whatever
    // else LineState carries is written back as it was read. A failed ASSERT leaves this function
    // only: the calling test is marked failed but goes on.
    void makeBinary(CommTimeouts t)
    {
        LineState s;
        ASSERT_TRUE(port.getState(s).ok());
        s.baudRate = 3000000;
        s.byteSize = 8;
        s.parity = Parity::None;
        s.stopBits = StopBits::One;
        s.abortOnError = true;
        s.binary = true;
        ASSERT_TRUE(port.setState(s).ok());
        ASSERT_TRUE(port.setTimeouts(t).ok());
    }

    // Members are destroyed in reverse order, so the port goes first, while its pseudo-terminal
    // still exists.
    test::PtyPair pty;
    SerialPort port;
};

TEST_F(SerialPortTest, BinaryLinePassesEveryByteValueBothWays)
{
    // The first three numbers govern reads: the longest gap between bytes, the time per byte asked
    // for and a constant, in milliseconds. For 256 bytes the total limit is 256 x 10 + 50 = 2610
    // ms.
    makeBinary({50, 10, 50, 10, 50});
    const auto bytes = allByteValues();

    pty.send(bytes);
    std::vector<std::uint8_t> got(256);
    const auto r = port.read(got.data(), got.size());
    ASSERT_TRUE(r.complete()) << r.count;
    EXPECT_EQ(std::vector<unsigned char>(got.begin(), got.end()), bytes);

    ASSERT_TRUE(port.write(bytes.data(), bytes.size()).complete());
    std::vector<unsigned char> back(256);
    std::size_t n = 0;
    // One read of the master may return only part of what was written, so the pieces are gathered
    // until all 256 bytes are in. An error or end of file fails the assertion and ends the loop.
    while (n < back.size()) {
        const ssize_t k = ::read(pty.master(), back.data() + n, back.size() - n);
        ASSERT_GT(k, 0);
        n += std::size_t(k);
    }
    EXPECT_EQ(back, bytes);
}

// A pseudo-terminal hands bytes over as they are written, so a capture need
// not wait for a driver after an answer; a port that is not open, and any
// port the system cannot describe, counts as slow.
TEST_F(SerialPortTest, APseudoTerminalHoldsNoBytesBack)
{
    EXPECT_EQ(port.deliveryDelay(), std::chrono::milliseconds(0));
    SerialPort moved = std::move(port);
    EXPECT_EQ(moved.deliveryDelay(), std::chrono::milliseconds(0)) << "a moved port keeps what it found";
    EXPECT_EQ(SerialPort().deliveryDelay(), kUnknownDeliveryDelay);
}

TEST_F(SerialPortTest, FreshPseudoTerminalIsNotBinaryUntilTold)
{
    LineState s;
    ASSERT_TRUE(port.getState(s).ok());
    EXPECT_FALSE(s.binary);
    // No bytes are transferred in this test, so the timeouts play no part.
    makeBinary({});
    ASSERT_TRUE(port.getState(s).ok());
    EXPECT_TRUE(s.binary);
    EXPECT_EQ(s.baudRate, 3000000u);
    EXPECT_EQ(s.byteSize, 8);
    EXPECT_TRUE(s.abortOnError);
}

TEST_F(SerialPortTest, WritingBackTheSavedStateRestoresItExactly)
{
    LineState saved;
    ASSERT_TRUE(port.getState(saved).ok());
    makeBinary({});
    LineState changed;
    ASSERT_TRUE(port.getState(changed).ok());
    // Without a real difference between the two states, the comparison at the end would pass even
    // if setState did nothing.
    ASSERT_NE(changed.native, saved.native);

    ASSERT_TRUE(port.setState(saved).ok());
    LineState restored;
    ASSERT_TRUE(port.getState(restored).ok());
    EXPECT_EQ(restored.native, saved.native);
}

// 9600, 115200 and 3000000 have a termios B constant on Linux; 250000 and 3333333 have none and
// must be set as plain numbers.
TEST_F(SerialPortTest, BaudRatesWithAndWithoutAConstantReadBack)
{
    for (std::uint32_t baud : {9600u, 115200u, 3000000u, 250000u, 3333333u}) {
        LineState s;
        ASSERT_TRUE(port.getState(s).ok());
        s.baudRate = baud;
        ASSERT_TRUE(port.setState(s).ok()) << baud;
        // A fresh object, so the rate compared comes from the port and not from the request.
        LineState back;
        ASSERT_TRUE(port.getState(back).ok());
        EXPECT_EQ(back.baudRate, baud);
    }
}

TEST_F(SerialPortTest, SecondOpenIsRefusedWhileHeldAndAllowedAfterClose)
{
    SerialPort second;
    EXPECT_EQ(second.open(pty.path()).kind, PortErrorKind::HeldByOther);
    EXPECT_FALSE(second.isOpen());

    // The exclusive flag belongs to the tty and not to one descriptor, so the fixture's own slave
    // descriptor can see what the port set.
    int exclusive = 0;
    ASSERT_EQ(::ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);

    // The fixture still holds the slave open, so the tty outlives this close and its flag would
    // remain unless the port clears it.
    port.close();
    ASSERT_EQ(::ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the tty must not stay exclusive after close";
    SerialPort third;
    third.open(pty.path());
    EXPECT_TRUE(third.isOpen());
}

TEST_F(SerialPortTest, ReadTimeOutsEndAReadAsWindowsDoes)
{
    const struct {
        const char* what;
        CommTimeouts timeouts;
        std::vector<unsigned char> sent;
        std::size_t count;
        // The lower bound is the limit under test; the upper one is loose, so that a slow machine
        // does not fail the test.
        std::chrono::milliseconds atLeast, below;
    } cases[] = {
        // 20 bytes: 1 ms each plus 100 ms. The interval limit never applies
        // before the first byte.
        {"nothing arrives", {50, 1, 100, 0, 0}, {}, 0, 120ms, 60s},
        // A total limit of minutes, but the line falls quiet after 5 bytes.
        {"a gap after some bytes", {30, 100, 10000, 0, 0}, {1, 2, 3, 4, 5}, 5, 30ms, 5s},
    };
    for (const auto& c : cases) {
        makeBinary(c.timeouts);
        // In the second case the total limit is 20 x 100 + 10000 = 12000 ms, so a read that ends
        // in under 5 s was ended by the 30 ms gap. The five bytes that did arrive must still be
        // counted.
        pty.send(c.sent);
        std::uint8_t buf[20];
        const auto start = Clock::now();
        const auto r = port.read(buf, sizeof buf);
        const auto took = Clock::now() - start;
        EXPECT_EQ(r.end, TransferEnd::TimedOut) << c.what;
        EXPECT_EQ(r.count, c.count) << c.what;
        EXPECT_GE(took, c.atLeast) << c.what;
        EXPECT_LT(took, c.below) << c.what;
    }
}

TEST_F(SerialPortTest, PurgeThrowsAwayWhatWaited)
{
    // With no time per byte, the total limit is 20 ms however many bytes are asked for, so the
    // read of 8 below ends soon after the single byte.
    makeBinary({20, 0, 20, 0, 0});
    pty.send({9, 9, 9, 9});
    // Bytes cross a pseudo-terminal asynchronously. A purge that ran before they were queued would
    // miss them, and the read would then find the nines.
    ASSERT_TRUE(waitUntilQueued(port, 4));
    ASSERT_TRUE(port.purgeReceived().ok());
    pty.send({7});
    std::uint8_t buf[8];
    const auto r = port.read(buf, sizeof buf);
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(buf[0], 7);
}

TEST_F(SerialPortTest, HangUpIsReportedWithTheBytesThatCameBefore)
{
    // The gap limit is 30 s and the total 10 x 10 + 30000 = 30100 ms, so neither can end the read
    // before the hang-up does.
    makeBinary({30000, 10, 30000, 10, 50});
    pty.send({1, 2, 3});
    // A hang-up flushes whatever the host has not read yet, so it comes
    // while the read is waiting for more.
    std::thread hangUp([this] {
        // Gives the read time to take the three bytes before the master closes.
        std::this_thread::sleep_for(100ms);
        pty.closeMaster();
    });
    std::uint8_t buf[10];
    const auto r = port.read(buf, sizeof buf);
    // The thread uses the fixture's pty, and destroying a thread that was not joined ends the
    // program, so it is joined before anything is checked.
    hangUp.join();
    EXPECT_EQ(r.end, TransferEnd::HungUp);
    EXPECT_EQ(r.count, 3u);
}

TEST_F(SerialPortTest, LineErrorAbortsTransfersUntilAcknowledged)
{
    makeBinary({50, 10, 50, 10, 50});
    // Pseudo-terminals count no line errors; this counter reports a framing
    // error as soon as any byte has been read.
    int calls = 0;
    // The frame count is 0 on the first call and 1 on every later one: it rises once and then
    // stands still, so there is no new error to report after the acknowledgement.
    port.setLineErrorCounter(
        [&calls](int) { return std::optional<LineErrorCounts>(LineErrorCounts{.frame = std::uint64_t(calls++ > 0)}); });
    pty.send({1, 2, 3, 4});
    std::uint8_t buf[10];
    auto r = port.read(buf, sizeof buf);
    EXPECT_EQ(r.end, TransferEnd::LineError);
    EXPECT_TRUE(port.lineErrorPending());

    // Until the error is acknowledged, both directions are refused, not just the read that met it.
    const std::uint8_t request = 0x35;
    EXPECT_EQ(port.write(&request, 1).end, TransferEnd::LineError);
    EXPECT_EQ(port.read(buf, 1).end, TransferEnd::LineError);

    port.acknowledgeLineError();
    EXPECT_TRUE(port.write(&request, 1).complete());
}

TEST_F(SerialPortTest, LineErrorWithoutAbortOnErrorDoesNotBlockThePort)
{
    // Set up by hand because makeBinary turns abortOnError on.
    LineState s;
    ASSERT_TRUE(port.getState(s).ok());
    s.binary = true;
    s.abortOnError = false;
    ASSERT_TRUE(port.setState(s).ok());
    ASSERT_TRUE(port.setTimeouts({50, 10, 50, 10, 50}).ok());
    int calls = 0;
    // The parity count grows with each call: 0, 1, 2. The read still reports the error, but
    // nothing stays pending to block later transfers.
    port.setLineErrorCounter(
        [&calls](int) { return std::optional<LineErrorCounts>(LineErrorCounts{.parity = std::uint64_t(calls++)}); });
    pty.send({1});
    std::uint8_t buf[1];
    EXPECT_EQ(port.read(buf, 1).end, TransferEnd::LineError);
    EXPECT_FALSE(port.lineErrorPending());
}

// --- Signals during a quiet check ---------------------------------------------

volatile sig_atomic_t g_interruptions = 0;
// Runs in signal context, where little is allowed, so it only updates a volatile sig_atomic_t.
extern "C" void countInterruption(int)
{
    g_interruptions = g_interruptions + 1;
}

// SIGALRM every 200 microseconds while it lives, each one interrupting
// whatever poll() is under way with EINTR.
class SignalStorm {
public:
    // The handler is installed before the timer starts, because the default action of SIGALRM ends
    // the process.
    SignalStorm()
    {
        g_interruptions = 0;
        struct sigaction sa {};
        sa.sa_handler = countInterruption;  // no SA_RESTART: calls fail with EINTR
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGALRM, &sa, &before_);
        // The first pair is the repeat interval and the second the time to the first signal, each
        // in seconds and microseconds.
        const itimerval every{{0, 200}, {0, 200}};
        ::setitimer(ITIMER_REAL, &every, nullptr);
    }
    // Undone in reverse: a zero timer value stops the signals first, since one that arrived after
    // the old handler was back could end the process.
    ~SignalStorm()
    {
        const itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::sigaction(SIGALRM, &before_, nullptr);
    }
    // A copy would stop the timer and restore the handler while the first object was still in use.
    SignalStorm(const SignalStorm&) = delete;
    SignalStorm& operator=(const SignalStorm&) = delete;

private:
    struct sigaction before_ {};
};

// After an answer the line must stay quiet for a while (2 ms, 6 ms) before
// the capture is called complete. A signal must not cut that wait short:
// bytes still on their way would be missed. Only lower bounds are timed,
// which a busy machine can only lengthen.
TEST(QuietCheck, SignalsDoNotCutTheWaitShort)
{
    test::PtyPair pty;
    ASSERT_TRUE(pty.ready());
    // A writable array, because mkdtemp replaces the X characters in place.
    char lockDir[] = "/tmp/tavrin-quiet-XXXXXX";
    ASSERT_NE(::mkdtemp(lockDir), nullptr);
    SerialPort::setLockDirectory(lockDir);
    SerialPort port;
    const PortError opened = port.open(pty.path());
    ASSERT_TRUE(opened.ok()) << opened.describe();
    LineState s;
    ASSERT_TRUE(port.getState(s).ok());
    s.binary = true;
    ASSERT_TRUE(port.setState(s).ok());

    const struct {
        const char* what;
        int sendAfterMs;  // -1: the line stays quiet
        std::function<std::size_t()> check;
        std::size_t expected;
        // Zero for the late byte, since that case is about seeing the byte and not about how long
        // the check lasts.
        Clock::duration atLeast;
    } cases[] = {
        {"a quiet line is watched for the whole wait", -1, [&] { return port.bytesArrivingWithin(150ms); }, 0, 150ms},
        {"a quiet line is quiet for the whole window", -1, [&] { return port.discardUntilQuiet(150ms, 10s); }, 0,
         150ms},
        {"a byte that comes late in the wait is seen", 100, [&] { return port.bytesArrivingWithin(20s); }, 1, 0ms},
    };
    for (const auto& c : cases) {
        std::thread sender;
        if (c.sendAfterMs >= 0) {
            sender = std::thread([&pty, ms = c.sendAfterMs] {
                // The timer's signal goes to the process, and the kernel may hand it to any thread
                // that does not block it. Blocking it here leaves the thread running the check to
                // be interrupted.
                sigset_t alarm;
                sigemptyset(&alarm);
                sigaddset(&alarm, SIGALRM);
                ::pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                pty.send({0x5A});
            });
        }
        std::size_t got = 0;
        Clock::duration took{};
        int interruptions = 0;
        {
            // Lives only in this block, so the timer is off again before the sender is joined and
            // the results are compared.
            const SignalStorm storm;
            const auto start = Clock::now();
            got = c.check();
            took = Clock::now() - start;
            interruptions = g_interruptions;
        }
        // In the quiet cases no thread was started, and joining an empty one would throw.
        if (sender.joinable())
            sender.join();
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_GE(took, c.atLeast) << c.what;
        // If no signal came, the case would pass without having tested anything.
        EXPECT_GT(interruptions, 0) << c.what << ": no signal came during the wait";
        // Clears what a case may have left queued, such as the 0x5A, so that the next one starts
        // with a quiet line.
        port.purgeReceived();
    }
    port.close();
    // The directory is set for the class and not for one port, so it is put back for tests that
    // run later in this process.
    SerialPort::setLockDirectory("/run/lock");
    ::rmdir(lockDir);
}

TEST(BaudRate, ARateTheHardwareCannotReachIsRefused)
{
    // The cases place the tolerance near 3 percent: 3089000 is 2.97 percent high and passes, while
    // 2900000 is 3.33 percent low and fails. A rate of 0 matches only a request for 0.
    const struct {
        std::uint32_t requested, actual;
        bool matches;
    } cases[] = {
        {3000000, 3000000, true},
        {3000000, 2950000, true},
        {3000000, 3089000, true},
        {3000000, 2900000, false},
        {3000000, 9600, false},
        {3000000, 0, false},
        {0, 0, true},
        {9600, 9615, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(baudRateMatches(c.requested, c.actual), c.matches) << c.requested << " at " << c.actual;
}

TEST(LineSettings, WhatTheDriverDidNotKeepIsARefusal)
{
    const LineState wanted{.baudRate = 3000000, .byteSize = 8, .parity = Parity::None, .stopBits = StopBits::One};
    // Fields a case leaves out take LineState's defaults. A rate refusal also carries the
    // requested and the actual rate, which describe() puts into its text.
    const struct {
        const char* name;
        LineState kept;
        PortError refusal;
    } cases[] = {
        {"all kept", wanted, {}},
        {"a rate within tolerance", {.baudRate = 2950000, .byteSize = 8}, {}},
        {"a UART that fell back to 115200",
         {.baudRate = 115200, .byteSize = 8},
         {PortErrorKind::RateNotTaken, 0, 3000000, 115200}},
        {"B0: no rate at all", {.baudRate = 0, .byteSize = 8}, {PortErrorKind::RateNotTaken, 0, 3000000, 0}},
        {"seven data bits", {.baudRate = 3000000, .byteSize = 7}, PortError::of(PortErrorKind::SettingNotTaken)},
        {"parity kept on",
         {.baudRate = 3000000, .byteSize = 8, .parity = Parity::Even},
         PortError::of(PortErrorKind::SettingNotTaken)},
        {"two stop bits",
         {.baudRate = 3000000, .byteSize = 8, .stopBits = StopBits::Two},
         PortError::of(PortErrorKind::SettingNotTaken)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settingsNotTaken(wanted, c.kept), c.refusal) << c.name;
    EXPECT_EQ(settingsNotTaken(wanted, {.baudRate = 115200, .byteSize = 8}).describe(),
              "cannot run at 3,000,000 baud (it fell back to 115,200)");
}

TEST(LineErrors, TtyBufferOverrunsCountAsOverruns)
{
    // Both kinds of overrun are added into one count, 3 + 5 = 8 in the third case, and enter the
    // total once through it. The last case adds 1 + 2 + 4 = 7.
    const struct {
        std::uint64_t frame, parity, overrun, bufferOverrun, breaks;
        std::uint64_t countedOverrun, total;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 5, 0, 5, 5},  // the host did not read fast enough: bytes lost in the tty
        {0, 0, 3, 5, 0, 8, 8},
        {1, 2, 0, 0, 4, 0, 7},
    };
    for (const auto& c : cases) {
        const LineErrorCounts counts = lineErrorsFromCounters(c.frame, c.parity, c.overrun, c.bufferOverrun, c.breaks);
        EXPECT_EQ(counts.overrun, c.countedOverrun);
        EXPECT_EQ(counts.total(), c.total);
    }
}

// Another program that set the tty's exclusive flag holds the port, even
// against root, and its flag stays set after we were refused.
TEST(SerialPortOpen, AnotherProgramsExclusiveFlagIsHonouredAndKept)
{
    test::PtyPair pty;
    ASSERT_TRUE(pty.ready());
    ASSERT_EQ(::ioctl(pty.slave(), TIOCEXCL), 0);
    SerialPort port;
    // Linux lets a privileged process open a tty despite this flag, so under root the refusal
    // cannot come from the system's open alone.
    const PortError e = port.open(pty.path());
    EXPECT_EQ(e.kind, PortErrorKind::HeldByOther) << e.describe();
    EXPECT_FALSE(port.isOpen());
    int exclusive = 0;
    ASSERT_EQ(::ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1) << "a flag we did not set is not ours to clear";
    ::ioctl(pty.slave(), TIOCNXCL);
}

TEST(SerialPortOpen, NonTerminalsOpenButRefuseToBeSetUp)
{
    char path[] = "/tmp/tavrin-not-a-port-XXXXXX";
    // Creates an ordinary empty file. Only its path is needed, so the descriptor is closed at
    // once.
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    SerialPort port;
    port.open(path);
    EXPECT_TRUE(port.isOpen());
    EXPECT_FALSE(port.setupQueues(400000, 10000).ok());
    LineState s;
    EXPECT_FALSE(port.getState(s).ok());
    port.close();
    ::unlink(path);
}

TEST(SerialPortOpen, MissingDeviceFails)
{
    SerialPort port;
    EXPECT_EQ(port.open("/dev/tavrin-no-such-port"), PortError::system(ENOENT));
    EXPECT_FALSE(port.isOpen());
    // Besides the returned error, errno must still hold the cause once the failed open has
    // returned.
    EXPECT_EQ(errno, ENOENT);
}

TEST(PortName, MapsWindowsNamesToLinuxDevices)
{
    const struct {
        const char* name;
        const char* device;
    } cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM4", "/dev/ttyS3"},
        {"com4", "/dev/ttyS3"},
        {"\\\\.\\COM10", "/dev/ttyS9"},
        {"\\\\.\\COM29", "/dev/ttyS28"},
        {"COM10", "/dev/ttyS9"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/pts/3", "/dev/pts/3"},
        {"COM0", "COM0"},
        {"COM", "COM"},
        {"COM4x", "COM4x"},
        {"COM04", "COM04"},
        {"  COM4", "  COM4"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(devicePathForPortName(c.name), c.device) << c.name;
}

}  // namespace
}  // namespace tavrin
