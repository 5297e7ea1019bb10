// Linux implementation of SerialPort.
//
// Everything goes through the termios2 ioctls (TCGETS2/TCSETS2) rather than
// tcgetattr(): termios2 carries arbitrary baud rates (BOTHER) and its record
// can be saved and restored whole. <asm/termbits.h> and <termios.h> cannot
// share a file, so this file uses the kernel header only.
//
// The descriptor is non-blocking; every wait is a poll() on the port and,
// when one is set, on the cancel signal's eventfd, bounded by the Windows-
// style time-outs and by the overall deadline.
#include "serial/serial_port.h"

#include "serial/low_latency.h"
#include "serial/port_holder.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;

static_assert(sizeof(NativeLineSettings::controlChars) == NCCS);

NativeLineSettings fromKernel(const termios2& t)
{
    NativeLineSettings n;
    n.inputFlags = t.c_iflag;
    n.outputFlags = t.c_oflag;
    n.controlFlags = t.c_cflag;
    n.localFlags = t.c_lflag;
    n.lineDiscipline = t.c_line;
    std::memcpy(n.controlChars.data(), t.c_cc, NCCS);
    n.inputSpeed = t.c_ispeed;
    n.outputSpeed = t.c_ospeed;
    return n;
}

termios2 toKernel(const NativeLineSettings& n)
{
    termios2 t{};
    t.c_iflag = n.inputFlags;
    t.c_oflag = n.outputFlags;
    t.c_cflag = n.controlFlags;
    t.c_lflag = n.localFlags;
    t.c_line = n.lineDiscipline;
    std::memcpy(t.c_cc, n.controlChars.data(), NCCS);
    t.c_ispeed = n.inputSpeed;
    t.c_ospeed = n.outputSpeed;
    return t;
}

struct SpeedCode {
    std::uint32_t baud;
    tcflag_t code;
};

constexpr SpeedCode kSpeedCodes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

std::uint32_t decodeBaud(const termios2& t)
{
    const tcflag_t code = t.c_cflag & CBAUD;
    if (code == BOTHER)
        return t.c_ospeed;
    for (const auto& s : kSpeedCodes)
        if (s.code == code)
            return s.baud;
    return 0;  // B0: hang up
}

void encodeBaud(termios2& t, std::uint32_t baud)
{
    tcflag_t code = BOTHER;
    for (const auto& s : kSpeedCodes)
        if (s.baud == baud)
            code = s.code;
    // Input speed follows the output speed (CIBAUD zero).
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= code;
    t.c_ispeed = baud;
    t.c_ospeed = baud;
}

std::uint8_t decodeByteSize(const termios2& t)
{
    switch (t.c_cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

void encodeByteSize(termios2& t, std::uint8_t size)
{
    t.c_cflag &= ~CSIZE;
    t.c_cflag |= size == 5 ? CS5 : size == 6 ? CS6 : size == 7 ? CS7 : CS8;
}

Parity decodeParity(const termios2& t)
{
    if (!(t.c_cflag & PARENB))
        return Parity::None;
    const bool odd = t.c_cflag & PARODD;
    if (t.c_cflag & CMSPAR)
        return odd ? Parity::Mark : Parity::Space;
    return odd ? Parity::Odd : Parity::Even;
}

void encodeParity(termios2& t, Parity parity)
{
    t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (parity) {
    case Parity::None: break;
    case Parity::Odd: t.c_cflag |= PARENB | PARODD; break;
    case Parity::Even: t.c_cflag |= PARENB; break;
    case Parity::Mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case Parity::Space: t.c_cflag |= PARENB | CMSPAR; break;
    }
}

// The flags that make a tty alter bytes on their way in or out. The set is
// the one cfmakeraw() clears, less the character size and parity bits,
// which belong to the line format.
constexpr tcflag_t kCookedInput =
    IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IUCLC | IMAXBEL | IUTF8;
constexpr tcflag_t kCookedOutput = OPOST;
constexpr tcflag_t kCookedLocal = ECHO | ECHONL | ICANON | ISIG | IEXTEN | XCASE;

bool isBinary(const termios2& t)
{
    return !(t.c_iflag & kCookedInput) && !(t.c_oflag & kCookedOutput) && !(t.c_lflag & kCookedLocal);
}

// Raw line: bytes pass unchanged in both directions. Hardware flow control
// (CRTSCTS), modem control (CLOCAL, HUPCL) and the receiver enable stay as the
// port has them. VMIN 1 / VTIME 0: a read never waits on its own, since
// time-outs are ours (the descriptor is non-blocking and read() follows poll()).
void makeBinary(termios2& t)
{
    t.c_iflag &= ~kCookedInput;
    t.c_oflag &= ~kCookedOutput;
    t.c_lflag &= ~kCookedLocal;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

int remainingMs(Clock::time_point deadline, Clock::time_point now)
{
    if (deadline <= now)
        return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<int>(std::min<long long>(left, 1 << 30));
}

// The shorter of two waits in milliseconds, where -1 is no limit.
int shorterWait(int a, int b)
{
    return a < 0 ? b : b < 0 ? a : std::min(a, b);
}

}  // namespace

bool SerialPort::isOpen() const
{
    return fd_ >= 0;
}

NativeHandle SerialPort::nativeHandle() const
{
    return fd_;
}

SerialPort::SerialPort() = default;

SerialPort::~SerialPort()
{
    close();
}

SerialPort::SerialPort(SerialPort&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), lock_(std::move(other.lock_)),
      lockNotice_(std::exchange(other.lockNotice_, std::nullopt)),
      lowLatencyBefore_(std::exchange(other.lowLatencyBefore_, std::nullopt)),
      exclusiveSetByUs_(other.exclusiveSetByUs_), abortOnError_(other.abortOnError_),
      lineErrorPending_(other.lineErrorPending_), timeouts_(other.timeouts_), cancel_(other.cancel_),
      deadline_(other.deadline_), errorCounter_(std::move(other.errorCounter_)), deliveryDelay_(other.deliveryDelay_)
{
}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        lock_ = std::move(other.lock_);
        lockNotice_ = std::exchange(other.lockNotice_, std::nullopt);
        lowLatencyBefore_ = std::exchange(other.lowLatencyBefore_, std::nullopt);
        deliveryDelay_ = other.deliveryDelay_;
        exclusiveSetByUs_ = other.exclusiveSetByUs_;
        abortOnError_ = other.abortOnError_;
        lineErrorPending_ = other.lineErrorPending_;
        timeouts_ = other.timeouts_;
        cancel_ = other.cancel_;
        deadline_ = other.deadline_;
        errorCounter_ = std::move(other.errorCounter_);
    }
    return *this;
}

namespace {
std::string g_lockDirectory = "/run/lock";
}

void SerialPort::setLockDirectory(std::string folder)
{
    g_lockDirectory = std::move(folder);
}

PortError SerialPort::heldBy(const std::string& devicePath, PortHold hold) const
{
    PortError e{PortErrorKind::HeldByOther, EBUSY};
    e.hold = hold;
    // Only a process that holds a lock on the port is named as its holder.
    // One that merely has it open is not: a pseudo-terminal's other side
    // always does, and the exclusive flag outlives a killed program while
    // any other process keeps the port open.
    for (const PortUser& user : portUsers(devicePath)) {
        if (user.locked) {
            e.holderPid = int(user.process.pid);
            e.holderCommand = user.process.command;
            break;
        }
    }
    return e;
}

PortError SerialPort::open(const std::string& devicePath)
{
    close();
    lockNotice_.reset();
    // The UUCP lock comes first: opening a tty may already toggle DTR, which
    // resets some targets, and a port that another program announced as its
    // own must not be touched at all.
    LockResult locked = UucpLock::acquire(devicePath, g_lockDirectory);
    if (locked.status == LockStatus::HeldByOther) {
        PortError e{PortErrorKind::HeldByOther, EBUSY};
        e.hold = locked.unreadable ? PortHold::UnreadableLock : PortHold::LockFile;
        e.holderPid = int(locked.holder.pid);
        e.holderCommand = locked.holder.command;
        e.lockFile = locked.lockPath;
        return e;
    }

    // O_NOCTTY: the port must never become our controlling terminal.
    // O_NONBLOCK: open() must not wait for carrier detect on a modem line
    // without CLOCAL; every read and write waits in poll() instead.
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A tty whose exclusive flag is set refuses everyone but root with EBUSY.
        return errno == EBUSY ? heldBy(devicePath, PortHold::ExclusiveFlag) : PortError::system(errno);
    }
    // The advisory lock is what every copy of this program honours. Lock
    // first, so a refused opener never touches the holder's exclusive flag.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? heldBy(devicePath, PortHold::AdvisoryLock) : PortError::system(err);
    }
    // TIOCEXCL refuses later open() calls on the tty, but root passes it.
    // So look first: a flag that another program set means the port is
    // theirs, whoever we are. (TIOCGEXCL exists since Linux 3.8; a non-tty
    // answers ENOTTY, and setupQueues() refuses those.)
    //
    // The kernel has no test-and-set for the flag: between the look and
    // TIOCEXCL, a program that opened the tty before us and takes no lock
    // could set it too; both would then use the port, and we would clear
    // its flag on close. Nothing runs between the two calls, and every
    // program that takes the advisory lock (every copy of this one) or the
    // lock file is already kept out above; that narrow window is what is
    // left.
    int exclusive = 0;
    const bool flagKnown = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    if (flagKnown && exclusive) {
        ::close(fd);
        return heldBy(devicePath, PortHold::ExclusiveFlag);
    }
    exclusiveSetByUs_ = ::ioctl(fd, TIOCEXCL) == 0;
    fd_ = fd;
    lock_ = std::move(locked.lock);
    lockNotice_ = std::move(locked.notice);
    lowLatencyBefore_ = requestLowLatency(fd);
    // After the low-latency request, which may shorten an adapter's timer.
    deliveryDelay_ = deliveryDelayOf(fd);
    return {};
}

PortError SerialPort::setupQueues(std::size_t, std::size_t)
{
    if (fd_ < 0)
        return PortError::of(PortErrorKind::NotOpen);
    termios2 t{};
    if (::ioctl(fd_, TCGETS2, &t) != 0)
        return errno == ENOTTY ? PortError{PortErrorKind::NotATerminal, ENOTTY} : PortError::system(errno);
    return {};
}

PortError SerialPort::getState(LineState& state) const
{
    if (fd_ < 0)
        return PortError::of(PortErrorKind::NotOpen);
    termios2 t{};
    if (::ioctl(fd_, TCGETS2, &t) != 0)
        return errno == ENOTTY ? PortError{PortErrorKind::NotATerminal, ENOTTY} : PortError::system(errno);
    state.baudRate = decodeBaud(t);
    state.byteSize = decodeByteSize(t);
    state.parity = decodeParity(t);
    state.stopBits = (t.c_cflag & CSTOPB) ? StopBits::Two : StopBits::One;
    state.abortOnError = abortOnError_;
    state.binary = isBinary(t);
    state.native = fromKernel(t);
    return {};
}

PortError SerialPort::setState(const LineState& state)
{
    if (fd_ < 0)
        return PortError::of(PortErrorKind::NotOpen);
    // Linux has no 1.5 stop bits; B0 (a baud rate of zero) is a legal
    // setting that hangs up a modem line, so it may be restored.
    if (state.byteSize < 5 || state.byteSize > 8 || state.stopBits == StopBits::OneAndHalf)
        return PortError::of(PortErrorKind::SettingNotTaken);
    termios2 t = toKernel(state.native);
    if (state.baudRate != decodeBaud(t))
        encodeBaud(t, state.baudRate);
    if (state.byteSize != decodeByteSize(t))
        encodeByteSize(t, state.byteSize);
    if (state.parity != decodeParity(t))
        encodeParity(t, state.parity);
    if ((state.stopBits == StopBits::Two) != bool(t.c_cflag & CSTOPB))
        t.c_cflag ^= CSTOPB;
    if (state.binary && !isBinary(t))
        makeBinary(t);
    termios2 before{};
    if (::ioctl(fd_, TCGETS2, &before) != 0 || ::ioctl(fd_, TCSETS2, &t) != 0)
        return PortError::system(errno);
    // The kernel takes any settings and quietly keeps what the hardware can
    // do: a UART that cannot reach the rate falls back to another one and
    // reports that. Read back, and refuse as a Windows driver would, leaving
    // the port as it was.
    termios2 applied{};
    if (::ioctl(fd_, TCGETS2, &applied) != 0)
        return PortError::system(errno);
    LineState kept;
    kept.baudRate = decodeBaud(applied);
    kept.byteSize = decodeByteSize(applied);
    kept.parity = decodeParity(applied);
    kept.stopBits = (applied.c_cflag & CSTOPB) ? StopBits::Two : StopBits::One;
    const PortError refused = settingsNotTaken(state, kept);
    if (!refused.ok()) {
        ::ioctl(fd_, TCSETS2, &before);
        return refused;
    }
    abortOnError_ = state.abortOnError;
    return {};
}

PortError SerialPort::setTimeouts(const CommTimeouts& timeouts)
{
    if (fd_ < 0)
        return PortError::of(PortErrorKind::NotOpen);
    timeouts_ = timeouts;
    return {};
}

PortError SerialPort::purgeReceived()
{
    if (fd_ < 0)
        return PortError::of(PortErrorKind::NotOpen);
    return ::ioctl(fd_, TCFLSH, TCIFLUSH) == 0 ? PortError{} : PortError::system(errno);
}

PortError SerialPort::discardUnsent()
{
    if (fd_ < 0)
        return PortError::of(PortErrorKind::NotOpen);
    return ::ioctl(fd_, TCFLSH, TCOFLUSH) == 0 ? PortError{} : PortError::system(errno);
}

SerialPort::Wait SerialPort::waitFor(short events, int timeoutMs, short* revents)
{
    // A signal interrupts poll() with EINTR; the wait goes on for the rest of
    // its time, so a quiet check is never cut short (the cancel signal,
    // which a signal handler triggers, ends it instead).
    const bool bounded = timeoutMs >= 0;
    const auto until = Clock::now() + std::chrono::milliseconds(bounded ? timeoutMs : 0);
    // Without a descriptor to watch, a cancel signal is looked at every few
    // milliseconds.
    const bool pollCancel = cancel_ && cancel_->fd() >= 0;
    const bool sliceWaits = cancel_ && !pollCancel;
    constexpr int kSliceMs = 5;
    for (;;) {
        if (cancel_ && cancel_->triggered())
            return Wait::Cancelled;
        int waitMs = bounded ? remainingMs(until, Clock::now()) : -1;
        if (sliceWaits)
            waitMs = shorterWait(waitMs, kSliceMs);
        pollfd p[2] = {{fd_, events, 0}, {pollCancel ? cancel_->fd() : -1, POLLIN, 0}};
        const int ready = ::poll(p, pollCancel ? 2 : 1, waitMs);
        if (revents)
            *revents = p[0].revents;
        if (ready < 0) {
            if (errno != EINTR)
                return Wait::Failed;
        } else if (pollCancel && (p[1].revents & POLLIN)) {
            return Wait::Cancelled;
        } else if (ready > 0) {
            return Wait::Ready;
        }
        if (bounded && Clock::now() >= until)
            return cancel_ && cancel_->triggered() ? Wait::Cancelled : Wait::Quiet;
    }
}

TransferResult SerialPort::waitOnLine(short events, int waitMs, Clock::time_point now, short* revents)
{
    if (deadline_)
        waitMs = shorterWait(waitMs, remainingMs(*deadline_, now));
    switch (waitFor(events, waitMs, revents)) {
    case Wait::Cancelled: return {0, TransferEnd::Cancelled, 0};
    case Wait::Failed: return {0, TransferEnd::Failed, errno};
    case Wait::Ready:
    case Wait::Quiet: break;
    }
    return {};
}

std::size_t SerialPort::discardUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit,
                                          std::size_t expected, std::chrono::milliseconds quietOnceExpected)
{
    if (fd_ < 0)
        return 0;
    const auto end = Clock::now() + limit;
    std::size_t discarded = 0;
    std::uint8_t sink[4096];
    for (;;) {
        const auto now = Clock::now();
        const auto window = expected > 0 && discarded >= expected ? quietOnceExpected : quiet;
        const int waitMs = std::min(remainingMs(end, now), int(window.count()));
        if (waitMs == 0)
            return discarded;
        const Wait w = waitFor(POLLIN, waitMs, nullptr);
        if (w == Wait::Quiet && Clock::now() >= now + window)
            return discarded;  // quiet for the whole window
        if (w == Wait::Cancelled || w == Wait::Failed)
            return discarded;
        const ssize_t n = ::read(fd_, sink, sizeof sink);
        if (n > 0)
            discarded += std::size_t(n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return discarded;  // hung up or failed: nothing more will come
    }
}

std::size_t SerialPort::bytesArrivingWithin(std::chrono::milliseconds wait)
{
    if (fd_ < 0)
        return 0;
    int queued = 0;
    if (::ioctl(fd_, FIONREAD, &queued) == 0 && queued > 0)
        return std::size_t(queued);
    short revents = 0;
    if (waitFor(POLLIN, int(wait.count()), &revents) != Wait::Ready || !(revents & POLLIN))
        return 0;
    if (::ioctl(fd_, FIONREAD, &queued) != 0 || queued <= 0)
        return 0;
    return std::size_t(queued);
}

std::optional<LineErrorCounts> SerialPort::driverLineErrors(int fd)
{
    // Real UARTs (8250, USB adapters through their drivers) count line
    // errors here. Pseudo-terminals have no line and answer ENOTTY/EINVAL, so
    // on them a line error can never be seen.
    serial_icounter_struct c{};
    if (::ioctl(fd, TIOCGICOUNT, &c) != 0)
        return std::nullopt;
    return lineErrorsFromCounters(c.frame, c.parity, c.overrun, c.buf_overrun, c.brk);
}

std::optional<LineErrorCounts> SerialPort::lineErrors() const
{
    return errorCounter_ ? errorCounter_(fd_) : std::nullopt;
}

bool SerialPort::lineErrorSince(const std::optional<LineErrorCounts>& before)
{
    if (!before)
        return false;
    const auto now = lineErrors();
    if (!now || now->total() == before->total())
        return false;
    if (abortOnError_)
        lineErrorPending_ = true;
    return true;
}

TransferResult SerialPort::readBytes(std::uint8_t* buffer, std::size_t count, Clock::time_point& lastByte)
{
    if (fd_ < 0)
        return {0, TransferEnd::Failed, EBADF};
    if (lineErrorPending_)
        return {0, TransferEnd::LineError, 0};
    if (cancel_ && cancel_->triggered())
        return {0, TransferEnd::Cancelled, 0};
    if (count == 0)
        return {};

    const auto start = Clock::now();
    const bool totalLimit = timeouts_.readTotalMultiplierMs || timeouts_.readTotalConstantMs;
    const auto deadline = start + std::chrono::milliseconds(std::uint64_t(timeouts_.readTotalMultiplierMs) * count +
                                                            timeouts_.readTotalConstantMs);
    const auto interval = std::chrono::milliseconds(timeouts_.readIntervalMs);
    const auto errorsBefore = lineErrors();

    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd_, buffer + got, count - got);
        if (n > 0) {
            got += std::size_t(n);
            lastByte = Clock::now();
            if (lineErrorSince(errorsBefore))
                return {got, TransferEnd::LineError, 0};
            continue;
        }
        // A pseudo-terminal whose master has closed fails with EIO. A modem
        // line that hung up reads 0 and polls as POLLHUP; a line that is not
        // binary with VMIN 0 reads 0 too, but does not poll as hung up.
        const bool endOfFile = n == 0;
        if (!endOfFile) {
            if (errno == EIO)
                return {got, TransferEnd::HungUp, EIO};
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                return {got, TransferEnd::Failed, errno};
        }

        const auto now = Clock::now();
        if (deadline_ && now >= *deadline_)
            return {got, TransferEnd::DeadlinePassed, 0};
        int waitMs = totalLimit ? remainingMs(deadline, now) : -1;
        if (got > 0 && timeouts_.readIntervalMs)
            waitMs = shorterWait(waitMs, remainingMs(lastByte + interval, now));
        if (waitMs == 0)
            return {got, TransferEnd::TimedOut, 0};
        short revents = 0;
        if (const TransferResult ended = waitOnLine(POLLIN, waitMs, now, &revents); !ended.complete())
            return {got, ended.end, ended.osError};
        if (endOfFile && (revents & POLLHUP))
            return {got, TransferEnd::HungUp, 0};
        // Otherwise go round: read() tells what arrived, and the time checks
        // above end the wait.
    }
    if (lineErrorSince(errorsBefore))
        return {got, TransferEnd::LineError, 0};
    return {got, TransferEnd::Complete, 0};
}

TransferResult SerialPort::write(const std::uint8_t* buffer, std::size_t count)
{
    if (fd_ < 0)
        return {0, TransferEnd::Failed, EBADF};
    if (lineErrorPending_)
        return {0, TransferEnd::LineError, 0};
    if (cancel_ && cancel_->triggered())
        return {0, TransferEnd::Cancelled, 0};

    const bool totalLimit = timeouts_.writeTotalMultiplierMs || timeouts_.writeTotalConstantMs;
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(std::uint64_t(timeouts_.writeTotalMultiplierMs) * count +
                                                 timeouts_.writeTotalConstantMs);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, buffer + done, count - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EIO)
            return {done, TransferEnd::HungUp, EIO};
        if (n < 0 && errno != EAGAIN)
            return {done, TransferEnd::Failed, errno};
        const auto now = Clock::now();
        if (deadline_ && now >= *deadline_)
            return {done, TransferEnd::DeadlinePassed, 0};
        const int waitMs = totalLimit ? remainingMs(deadline, now) : -1;
        if (waitMs == 0)
            return {done, TransferEnd::TimedOut, 0};
        short revents = 0;
        if (const TransferResult ended = waitOnLine(POLLOUT, waitMs, now, &revents); !ended.complete())
            return {done, ended.end, ended.osError};
        if (revents & (POLLHUP | POLLERR))
            return {done, TransferEnd::HungUp, 0};
    }
    return {done, TransferEnd::Complete, 0};
}

TransferResult SerialPort::waitUntilSent(std::chrono::milliseconds limit)
{
    if (fd_ < 0)
        return {0, TransferEnd::Failed, EBADF};
    // TIOCOUTQ counts what the tty and the driver still hold for sending.
    // There is no event for "queue empty", so look every millisecond: at
    // 3,000,000 baud a request byte takes 3.3 microseconds on the wire.
    const auto end = Clock::now() + limit;
    for (;;) {
        int queued = 0;
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0)
            return {0, errno == EIO ? TransferEnd::HungUp : TransferEnd::Failed, errno};
        if (queued <= 0)
            return {0, TransferEnd::Complete, 0};
        const auto now = Clock::now();
        if (deadline_ && now >= *deadline_)
            return {0, TransferEnd::DeadlinePassed, 0};
        if (now >= end)
            return {0, TransferEnd::TimedOut, 0};
        if (cancel_ && cancel_->triggered())
            return {0, TransferEnd::Cancelled, 0};
        pollfd p{cancel_ ? cancel_->fd() : -1, POLLIN, 0};
        if (::poll(&p, 1, 1) > 0)
            return {0, TransferEnd::Cancelled, 0};
    }
}

void SerialPort::close()
{
    if (fd_ < 0)
        return;
    // The exclusive flag lives on the tty, not on our descriptor: clear it so
    // the next opener finds the port as it was, but only when it was ours.
    if (lowLatencyBefore_)
        restoreLowLatency(fd_, *lowLatencyBefore_);
    if (exclusiveSetByUs_)
        ::ioctl(fd_, TIOCNXCL);
    // Nothing more is done to the port: the locks go while our descriptor
    // still holds the device, the advisory lock first, so a copy of this
    // program that takes the lock file in the instant before the close
    // finds the port free. A lock file removed after the close would name,
    // for that instant, a device that may be gone: a pseudo-terminal whose
    // other side has closed is freed by our close, and its number goes to
    // the next one made at once, whose opener would find it held by us.
    ::flock(fd_, LOCK_UN);
    lock_.release();
    ::close(fd_);
    fd_ = -1;
    lowLatencyBefore_.reset();
    lockNotice_.reset();
    exclusiveSetByUs_ = false;
    abortOnError_ = false;
    lineErrorPending_ = false;
}

}  // namespace tavrin
