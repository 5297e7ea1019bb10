// Windows implementation of SerialPort, over the Windows serial functions
// (CreateFileW, SetupComm, GetCommState/SetCommState with a DCB,
// SetCommTimeouts, PurgeComm, ReadFile, WriteFile, ClearCommError).
//
// The port is opened for overlapped I/O, so that every wait can end on the
// cancel signal's event as well as on the line: a synchronous ReadFile
// cannot be interrupted from another thread on every system. The read
// time-outs, the interval between bytes and the overall deadline are
// counted here, exactly as the Linux backend counts them, rather than left
// to the driver's read time-out modes, which drivers and emulations honour
// unevenly.
//
// The driver is asked for bytes in two ways only, neither of which can wait
// for bytes that never come:
// - as many as its input queue holds (ClearCommError's cbInQue): ReadFile
//   hands them over at once;
// - one byte, overlapped, as the wait for the next byte: it completes when
//   a byte arrives or the device goes away (so a target that hangs up ends
//   the wait at once), and is cancelled (CancelIoEx) when the wait ends
//   first. The byte it brings is kept in held_ until it is read, so a quiet
//   check that sees it never loses it.
// So the driver's read time-outs are all zero (no limit of its own); the
// write time-outs are the driver's and ours alike.
//
// ClearCommError reports line errors as flags that it clears. Every call
// goes through queryComm(), which adds them up per open port, so the counts
// only grow, as the Linux driver's counters do, whoever looks first.
//
// There is no Windows counterpart of the low-latency flag (the latency timer
// of an FTDI adapter is a setting of its driver, in the Device Manager) nor
// of the UUCP lock files: the share mode 0 of CreateFileW is the lock.
#include "serial/serial_port.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;

static_assert(sizeof(NativeLineSettings::dcb) == sizeof(DCB), "NativeLineSettings holds a DCB byte for byte");

NativeLineSettings toNative(const DCB& dcb)
{
    NativeLineSettings n;
    std::memcpy(n.dcb.data(), &dcb, sizeof dcb);
    return n;
}

DCB fromNative(const NativeLineSettings& n)
{
    DCB dcb;
    std::memcpy(&dcb, n.dcb.data(), sizeof dcb);
    return dcb;
}

// Bytes pass unaltered: binary mode (the only one Windows drivers support,
// but a DCB may still say otherwise), no XON/XOFF flow control in either
// direction (it would take every 0x11 and 0x13 byte out of a picture), no
// error character put in place of a byte with a parity error, and no null
// bytes thrown away. Hardware flow control and DTR/RTS stay as the port has
// them, as on Linux.
bool isBinary(const DCB& d)
{
    return d.fBinary && !d.fOutX && !d.fInX && !d.fErrorChar && !d.fNull;
}

void makeBinary(DCB& d)
{
    d.fBinary = TRUE;
    d.fOutX = FALSE;
    d.fInX = FALSE;
    d.fErrorChar = FALSE;
    d.fNull = FALSE;
}

void decode(const DCB& d, LineState& state)
{
    state.baudRate = d.BaudRate;
    state.byteSize = d.ByteSize;
    state.parity = Parity(d.Parity);
    state.stopBits = StopBits(d.StopBits);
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

// Errors with which a port that went away (a USB adapter pulled out, a
// device that hung up) fails its calls. Drivers differ: usbser and most
// adapters' own drivers answer ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND or
// ERROR_GEN_FAILURE once their device is gone; a pipe-like device ends
// with ERROR_BROKEN_PIPE or end of file.
bool isHangUp(DWORD error)
{
    switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_HANDLE_EOF:
    case ERROR_NOT_READY:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_ACCESS_DENIED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_PIPE_NOT_CONNECTED: return true;
    default: return false;
    }
}

// What a device that is no serial port (a file, the null device) answers
// to the serial functions.
bool isNotAPort(DWORD error)
{
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_HANDLE ||
           error == ERROR_INVALID_PARAMETER;
}

PortError stateError(DWORD error)
{
    return isNotAPort(error) ? PortError{PortErrorKind::NotATerminal, int(error)} : PortError::system(int(error));
}

// --- Line errors, added up per open port -------------------------------------

std::mutex g_errorsMutex;
std::map<HANDLE, LineErrorCounts> g_errors;

void countErrorFlags(HANDLE port, DWORD flags)
{
    const std::lock_guard lock(g_errorsMutex);
    LineErrorCounts& c = g_errors[port];
    if (flags & CE_FRAME)
        ++c.frame;
    if (flags & CE_RXPARITY)
        ++c.parity;
    // An overrun of the UART and of the driver's input queue both lose bytes.
    if (flags & (CE_OVERRUN | CE_RXOVER))
        ++c.overrun;
    if (flags & CE_BREAK)
        ++c.brk;
}

// ClearCommError, with the error flags it clears counted for the port. It
// also acknowledges an error that abort-on-error set, so the driver takes
// reads and writes again; the port itself stays blocked until
// acknowledgeLineError(), as on Linux.
bool queryComm(HANDLE port, COMSTAT* status, DWORD* error)
{
    DWORD flags = 0;
    COMSTAT local{};
    if (!::ClearCommError(port, &flags, status ? status : &local)) {
        if (error)
            *error = ::GetLastError();
        return false;
    }
    if (flags)
        countErrorFlags(port, flags);
    return true;
}

bool toWide(const std::string& utf8, std::wstring& wide)
{
    if (utf8.empty()) {
        wide.clear();
        return true;
    }
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
    if (length <= 0)
        return false;
    wide.resize(std::size_t(length));
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), wide.data(), length) ==
           length;
}

// --- Overlapped operations ----------------------------------------------------

enum class Outcome {
    Done,       // the operation completed on its own (see error)
    Cancelled,  // the cancel signal came first; the operation was cancelled
    Expired,    // the wait's time ran out first; the operation was cancelled
    Failed,     // waiting itself failed (error)
};

struct Finished {
    Outcome outcome = Outcome::Done;
    DWORD bytes = 0;
    DWORD error = 0;  // 0: the operation succeeded
};

// Waits for the overlapped operation `op` on `port` to complete, at most
// `waitMs` (-1: no limit), ending early when `cancel` is triggered. An
// operation that is still under way then is cancelled, and its end awaited,
// so the record and the buffer are free again whatever happened; the bytes
// it moved before are reported in every case.
Finished finish(HANDLE port, OVERLAPPED& op, const CancelSignal* cancel, int waitMs)
{
    HANDLE cancelEvent = cancel ? static_cast<HANDLE>(cancel->event()) : nullptr;
    // Without an event to wait on, a cancel signal is looked at every few
    // milliseconds.
    const bool sliceWaits = cancel && !cancelEvent;
    constexpr DWORD kSliceMs = 5;
    const bool bounded = waitMs >= 0;
    const auto until = Clock::now() + std::chrono::milliseconds(bounded ? waitMs : 0);
    Finished f;
    for (;;) {
        if (cancel && cancel->triggered()) {
            f.outcome = Outcome::Cancelled;
            break;
        }
        DWORD ms = bounded ? DWORD(remainingMs(until, Clock::now())) : INFINITE;
        if (sliceWaits)
            ms = std::min(ms, kSliceMs);
        const HANDLE events[2] = {op.hEvent, cancelEvent};
        const DWORD woke = ::WaitForMultipleObjects(cancelEvent ? 2 : 1, events, FALSE, ms);
        if (woke == WAIT_OBJECT_0)
            break;
        if (woke == WAIT_OBJECT_0 + 1) {
            f.outcome = Outcome::Cancelled;
            break;
        }
        if (woke == WAIT_FAILED) {
            f.outcome = Outcome::Failed;
            f.error = ::GetLastError();
            break;
        }
        if (bounded && Clock::now() >= until) {
            f.outcome = Outcome::Expired;
            break;
        }
    }
    // Cancelling an operation that has completed meanwhile does nothing.
    const Outcome waited = f.outcome;
    const DWORD waitError = f.error;
    if (waited != Outcome::Done)
        ::CancelIoEx(port, &op);
    if (::GetOverlappedResult(port, &op, &f.bytes, TRUE)) {
        // It completed on its own, perhaps just before the cancel took:
        // what it moved counts.
        f.outcome = Outcome::Done;
        f.error = 0;
    } else if (const DWORD error = ::GetLastError(); waited != Outcome::Done && error == ERROR_OPERATION_ABORTED) {
        f.error = waitError;  // our own cancel: why we cancelled stands
    } else {
        // Ended by the driver. ERROR_OPERATION_ABORTED here is its abort on
        // a line error, not a cancel of ours.
        f.outcome = Outcome::Done;
        f.error = error;
    }
    return f;
}

}  // namespace

// The records of the overlapped operations, at a fixed address for as long
// as the port is open (the SerialPort itself may move).
struct SerialPort::Io {
    OVERLAPPED read{};   // reads of queued bytes, and the one-byte wait
    OVERLAPPED write{};  // writes
    std::uint8_t waitByte = 0;
    COMMTIMEOUTS timeoutsBefore{};  // the driver's time-outs at open, put back at close
    bool haveTimeoutsBefore = false;

    Io()
    {
        read.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        write.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~Io()
    {
        if (read.hEvent)
            ::CloseHandle(read.hEvent);
        if (write.hEvent)
            ::CloseHandle(write.hEvent);
    }
    Io(const Io&) = delete;
    Io& operator=(const Io&) = delete;
    bool ok() const { return read.hEvent && write.hEvent; }

    // An overlapped record ready for the next operation.
    static OVERLAPPED& fresh(OVERLAPPED& op)
    {
        const HANDLE event = op.hEvent;
        op = OVERLAPPED{};
        op.hEvent = event;
        ::ResetEvent(event);
        return op;
    }
};

bool SerialPort::isOpen() const
{
    return handle_ != nullptr;
}

NativeHandle SerialPort::nativeHandle() const
{
    return handle_;
}

SerialPort::SerialPort() = default;

SerialPort::~SerialPort()
{
    close();
}

SerialPort::SerialPort(SerialPort&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), io_(std::move(other.io_)),
      held_(std::exchange(other.held_, std::nullopt)), lockNotice_(std::exchange(other.lockNotice_, std::nullopt)),
      abortOnError_(other.abortOnError_), lineErrorPending_(other.lineErrorPending_), timeouts_(other.timeouts_),
      cancel_(other.cancel_), deadline_(other.deadline_), errorCounter_(std::move(other.errorCounter_))
{
}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        io_ = std::move(other.io_);
        held_ = std::exchange(other.held_, std::nullopt);
        lockNotice_ = std::exchange(other.lockNotice_, std::nullopt);
        abortOnError_ = other.abortOnError_;
        lineErrorPending_ = other.lineErrorPending_;
        timeouts_ = other.timeouts_;
        cancel_ = other.cancel_;
        deadline_ = other.deadline_;
        errorCounter_ = std::move(other.errorCounter_);
    }
    return *this;
}

void SerialPort::setLockDirectory(std::string)
{
    // No lock files on Windows: the system holds the port exclusively.
}

PortError SerialPort::open(const std::string& devicePath)
{
    close();
    lockNotice_.reset();
    std::wstring name;
    if (!toWide(devicePath, name))
        return PortError::system(ERROR_INVALID_NAME);
    auto io = std::make_unique<Io>();
    if (!io->ok())
        return PortError::system(int(::GetLastError()));
    // Share mode 0: nobody else may open the port while we hold it, and a
    // port that another program holds is refused.
    const HANDLE port = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A device (\\.\COMn) that exists but cannot be opened is in use:
        // Windows answers ERROR_ACCESS_DENIED for a port another program
        // has open. For a file name the same error means what it says.
        const bool device = devicePath.rfind("\\\\.\\", 0) == 0;
        if (device && (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION))
            return {PortErrorKind::HeldByOther, int(error)};
        return PortError::system(int(error));
    }
    // The driver's own read time-outs off: every wait is ours (see the top
    // of this file). The earlier ones are put back at close. A handle that
    // is no serial port refuses; setupQueues() says so.
    if (::GetCommTimeouts(port, &io->timeoutsBefore)) {
        io->haveTimeoutsBefore = true;
        COMMTIMEOUTS none{};
        ::SetCommTimeouts(port, &none);
    }
    {
        const std::lock_guard lock(g_errorsMutex);
        g_errors[port] = {};
    }
    handle_ = port;
    io_ = std::move(io);
    return {};
}

PortError SerialPort::setupQueues(std::size_t inputBytes, std::size_t outputBytes)
{
    if (!handle_)
        return PortError::of(PortErrorKind::NotOpen);
    if (::GetFileType(handle_) != FILE_TYPE_CHAR)
        return {PortErrorKind::NotATerminal, ERROR_INVALID_FUNCTION};
    const auto clamp = [](std::size_t n) { return DWORD(std::min<std::size_t>(n, MAXDWORD)); };
    if (!::SetupComm(handle_, clamp(inputBytes), clamp(outputBytes)))
        return stateError(::GetLastError());
    return {};
}

PortError SerialPort::getState(LineState& state) const
{
    if (!handle_)
        return PortError::of(PortErrorKind::NotOpen);
    DCB d{};
    d.DCBlength = sizeof d;
    if (!::GetCommState(handle_, &d))
        return stateError(::GetLastError());
    decode(d, state);
    // The driver's flag; ours where the driver does not keep it.
    state.abortOnError = d.fAbortOnError || abortOnError_;
    state.binary = isBinary(d);
    state.native = toNative(d);
    return {};
}

PortError SerialPort::setState(const LineState& state)
{
    if (!handle_)
        return PortError::of(PortErrorKind::NotOpen);
    if (state.byteSize < 5 || state.byteSize > 8)
        return PortError::of(PortErrorKind::SettingNotTaken);
    DCB before{};
    before.DCBlength = sizeof before;
    if (!::GetCommState(handle_, &before))
        return stateError(::GetLastError());
    // Only what differs from the record as read changes, so a state read
    // and written back unchanged restores the port byte for byte. A state
    // made from scratch starts from the port's present record.
    const bool fromScratch = state.native == NativeLineSettings{};
    DCB d = fromScratch ? before : fromNative(state.native);
    d.DCBlength = sizeof d;
    LineState present;
    decode(d, present);
    if (state.baudRate != present.baudRate)
        d.BaudRate = state.baudRate;
    if (state.byteSize != present.byteSize)
        d.ByteSize = state.byteSize;
    if (state.parity != present.parity) {
        d.Parity = BYTE(state.parity);
        d.fParity = state.parity != Parity::None;
    }
    if (state.stopBits != present.stopBits)
        d.StopBits = BYTE(state.stopBits);
    if (state.abortOnError != bool(d.fAbortOnError))
        d.fAbortOnError = state.abortOnError;
    if (state.binary && !isBinary(d))
        makeBinary(d);
    if (!::SetCommState(handle_, &d)) {
        const DWORD error = ::GetLastError();
        // A driver refuses a rate or format it cannot do outright.
        if (error == ERROR_INVALID_PARAMETER)
            return d.BaudRate != before.BaudRate ? PortError{PortErrorKind::RateNotTaken, 0, state.baudRate, 0}
                                                 : PortError::of(PortErrorKind::SettingNotTaken);
        return stateError(error);
    }
    // Some drivers take any record and keep what the hardware can do. Read
    // back, and refuse what was not kept, leaving the port as it was.
    DCB applied{};
    applied.DCBlength = sizeof applied;
    if (!::GetCommState(handle_, &applied))
        return PortError::system(int(::GetLastError()));
    LineState kept;
    decode(applied, kept);
    const PortError refused = settingsNotTaken(state, kept);
    if (!refused.ok()) {
        ::SetCommState(handle_, &before);
        return refused;
    }
    abortOnError_ = state.abortOnError;
    return {};
}

PortError SerialPort::setTimeouts(const CommTimeouts& timeouts)
{
    if (!handle_)
        return PortError::of(PortErrorKind::NotOpen);
    // Reads: no limit of the driver's own, the limits are counted here.
    // Writes: the driver's limits are the same as ours.
    COMMTIMEOUTS driver{};
    driver.WriteTotalTimeoutMultiplier = timeouts.writeTotalMultiplierMs;
    driver.WriteTotalTimeoutConstant = timeouts.writeTotalConstantMs;
    if (!::SetCommTimeouts(handle_, &driver))
        return stateError(::GetLastError());
    timeouts_ = timeouts;
    return {};
}

PortError SerialPort::purgeReceived()
{
    if (!handle_)
        return PortError::of(PortErrorKind::NotOpen);
    held_.reset();
    return ::PurgeComm(handle_, PURGE_RXCLEAR) ? PortError{} : PortError::system(int(::GetLastError()));
}

PortError SerialPort::discardUnsent()
{
    if (!handle_)
        return PortError::of(PortErrorKind::NotOpen);
    return ::PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR) ? PortError{} : PortError::system(int(::GetLastError()));
}

std::size_t SerialPort::queued(int* osError) const
{
    COMSTAT status{};
    DWORD error = 0;
    if (!queryComm(handle_, &status, &error)) {
        if (osError)
            *osError = int(error);
        return 0;
    }
    return status.cbInQue;
}

SerialPort::Waited SerialPort::waitForByte(int timeoutMs)
{
    if (held_)
        return {Wait::Ready, 0};
    OVERLAPPED& op = Io::fresh(io_->read);
    if (!::ReadFile(handle_, &io_->waitByte, 1, nullptr, &op)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_IO_PENDING) {
            if (error == ERROR_OPERATION_ABORTED)
                return {Wait::LineError, 0};
            return {isHangUp(error) ? Wait::HungUp : Wait::Failed, int(error)};
        }
    }
    const Finished f = finish(handle_, op, cancel_, timeoutMs);
    if (f.bytes == 1)
        held_ = io_->waitByte;
    if (held_)
        return {Wait::Ready, 0};
    switch (f.outcome) {
    case Outcome::Cancelled: return {Wait::Cancelled, 0};
    case Outcome::Expired: return {Wait::Quiet, 0};
    case Outcome::Failed: return {Wait::Failed, int(f.error)};
    case Outcome::Done: break;
    }
    if (f.error == ERROR_OPERATION_ABORTED)
        return {Wait::LineError, 0};  // abort-on-error: the driver ended it
    if (f.error != 0)
        return {isHangUp(f.error) ? Wait::HungUp : Wait::Failed, int(f.error)};
    // Completed without a byte: a driver that still applies a time-out of
    // its own. Nothing came; the caller's time checks decide.
    return {Wait::Ready, 0};
}

TransferResult SerialPort::waitOnLine(int waitMs, Clock::time_point now)
{
    if (deadline_)
        waitMs = shorterWait(waitMs, remainingMs(*deadline_, now));
    const Waited w = waitForByte(waitMs);
    switch (w.wait) {
    case Wait::Cancelled: return {0, TransferEnd::Cancelled, 0};
    case Wait::HungUp: return {0, TransferEnd::HungUp, w.osError};
    case Wait::Failed: return {0, TransferEnd::Failed, w.osError};
    case Wait::LineError:
        // Take the driver's flags (and unblock it); the port stays blocked
        // until acknowledged when abort-on-error is set.
        lineErrors();
        if (abortOnError_)
            lineErrorPending_ = true;
        return {0, TransferEnd::LineError, 0};
    case Wait::Ready:
    case Wait::Quiet: break;
    }
    return {};
}

std::size_t SerialPort::discardUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit,
                                          std::size_t expected, std::chrono::milliseconds quietOnceExpected)
{
    if (!handle_)
        return 0;
    const auto end = Clock::now() + limit;
    std::size_t discarded = 0;
    std::uint8_t sink[4096];
    for (;;) {
        if (held_) {
            held_.reset();
            ++discarded;
        }
        // Everything queued now goes at once.
        int error = 0;
        while (const std::size_t waiting = queued(&error)) {
            OVERLAPPED& op = Io::fresh(io_->read);
            const DWORD want = DWORD(std::min(waiting, sizeof sink));
            if (!::ReadFile(handle_, sink, want, nullptr, &op) && ::GetLastError() != ERROR_IO_PENDING)
                break;
            const Finished f = finish(handle_, op, cancel_, remainingMs(end, Clock::now()));
            discarded += f.bytes;
            if (f.bytes == 0 || f.outcome != Outcome::Done)
                break;
        }
        if (error && isHangUp(DWORD(error)))
            return discarded;  // nothing more will come
        const auto now = Clock::now();
        const auto window = expected > 0 && discarded >= expected ? quietOnceExpected : quiet;
        const int waitMs = std::min(remainingMs(end, now), int(window.count()));
        if (waitMs == 0)
            return discarded;
        const Waited w = waitForByte(waitMs);
        if (w.wait == Wait::Quiet && Clock::now() >= now + window)
            return discarded;  // quiet for the whole window
        if (w.wait == Wait::Cancelled || w.wait == Wait::Failed || w.wait == Wait::HungUp)
            return discarded;
        if (w.wait == Wait::LineError)
            lineErrors();  // acknowledged in the driver, so the bytes after it can go too
    }
}

std::size_t SerialPort::bytesArrivingWithin(std::chrono::milliseconds wait)
{
    if (!handle_)
        return 0;
    const std::size_t already = queued() + (held_ ? 1 : 0);
    if (already > 0)
        return already;
    if (waitForByte(int(wait.count())).wait != Wait::Ready || !held_)
        return 0;
    return 1 + queued();
}

std::optional<LineErrorCounts> SerialPort::driverLineErrors(NativeHandle port)
{
    if (!queryComm(static_cast<HANDLE>(port), nullptr, nullptr))
        return std::nullopt;
    const std::lock_guard lock(g_errorsMutex);
    return g_errors[static_cast<HANDLE>(port)];
}

std::optional<LineErrorCounts> SerialPort::lineErrors() const
{
    return errorCounter_ ? errorCounter_(handle_) : std::nullopt;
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
    if (!handle_)
        return {0, TransferEnd::Failed, ERROR_INVALID_HANDLE};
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
    // A byte a wait brought earlier (a quiet check) comes first.
    const auto takeHeld = [&] {
        if (!held_)
            return false;
        buffer[got++] = *held_;
        held_.reset();
        lastByte = Clock::now();
        return true;
    };
    takeHeld();
    while (got < count) {
        // What the driver holds already: ReadFile hands it over at once.
        int queueError = 0;
        const std::size_t waiting = queued(&queueError);
        if (queueError)
            return {got, isHangUp(DWORD(queueError)) ? TransferEnd::HungUp : TransferEnd::Failed, queueError};
        if (waiting > 0) {
            OVERLAPPED& op = Io::fresh(io_->read);
            const DWORD want = DWORD(std::min<std::size_t>({waiting, count - got, MAXDWORD}));
            DWORD error = 0;
            DWORD n = 0;
            if (!::ReadFile(handle_, buffer + got, want, nullptr, &op) &&
                (error = ::GetLastError()) != ERROR_IO_PENDING) {
                n = 0;
            } else {
                const Finished f = finish(handle_, op, cancel_, -1);
                n = f.bytes;
                error = f.outcome == Outcome::Cancelled ? 0 : f.error;
                if (f.outcome == Outcome::Cancelled && n == 0)
                    return {got, TransferEnd::Cancelled, 0};
            }
            if (n > 0) {
                got += n;
                lastByte = Clock::now();
                if (lineErrorSince(errorsBefore))
                    return {got, TransferEnd::LineError, 0};
                continue;
            }
            if (error == ERROR_OPERATION_ABORTED) {
                lineErrors();
                if (abortOnError_)
                    lineErrorPending_ = true;
                return {got, TransferEnd::LineError, 0};
            }
            if (error)
                return {got, isHangUp(error) ? TransferEnd::HungUp : TransferEnd::Failed, int(error)};
        }

        const auto now = Clock::now();
        if (deadline_ && now >= *deadline_)
            return {got, TransferEnd::DeadlinePassed, 0};
        int waitMs = totalLimit ? remainingMs(deadline, now) : -1;
        if (got > 0 && timeouts_.readIntervalMs)
            waitMs = shorterWait(waitMs, remainingMs(lastByte + interval, now));
        if (waitMs == 0)
            return {got, TransferEnd::TimedOut, 0};
        if (const TransferResult ended = waitOnLine(waitMs, now); !ended.complete())
            return {got, ended.end, ended.osError};
        // The byte the wait brought, if any; then go round: the queue tells
        // what else arrived, and the time checks above end the wait.
        if (takeHeld() && lineErrorSince(errorsBefore))
            return {got, TransferEnd::LineError, 0};
    }
    if (lineErrorSince(errorsBefore))
        return {got, TransferEnd::LineError, 0};
    return {got, TransferEnd::Complete, 0};
}

TransferResult SerialPort::write(const std::uint8_t* buffer, std::size_t count)
{
    if (!handle_)
        return {0, TransferEnd::Failed, ERROR_INVALID_HANDLE};
    if (lineErrorPending_)
        return {0, TransferEnd::LineError, 0};
    if (cancel_ && cancel_->triggered())
        return {0, TransferEnd::Cancelled, 0};
    if (count == 0)
        return {};
    // A device that went away may take a write and never finish it: ask
    // first.
    DWORD error = 0;
    if (!queryComm(handle_, nullptr, &error))
        return {0, isHangUp(error) ? TransferEnd::HungUp : TransferEnd::Failed, int(error)};

    // As on Linux, bytes the driver takes at once go even when the
    // deadline has passed; only a write that has to wait ends there.
    const bool totalLimit = timeouts_.writeTotalMultiplierMs || timeouts_.writeTotalConstantMs;
    const auto now = Clock::now();
    const auto limit = now + std::chrono::milliseconds(std::uint64_t(timeouts_.writeTotalMultiplierMs) * count +
                                                       timeouts_.writeTotalConstantMs);
    int waitMs = totalLimit ? remainingMs(limit, now) : -1;
    const bool deadlineFirst = deadline_ && (waitMs < 0 || *deadline_ < limit);
    if (deadline_)
        waitMs = shorterWait(waitMs, remainingMs(*deadline_, now));

    OVERLAPPED& op = Io::fresh(io_->write);
    const DWORD size = DWORD(std::min<std::size_t>(count, MAXDWORD));
    if (!::WriteFile(handle_, buffer, size, nullptr, &op)) {
        error = ::GetLastError();
        if (error != ERROR_IO_PENDING) {
            if (error == ERROR_OPERATION_ABORTED) {
                lineErrors();
                if (abortOnError_)
                    lineErrorPending_ = true;
                return {0, TransferEnd::LineError, 0};
            }
            return {0, isHangUp(error) ? TransferEnd::HungUp : TransferEnd::Failed, int(error)};
        }
    }
    const Finished f = finish(handle_, op, cancel_, waitMs);
    const std::size_t done = f.bytes;
    if (done == count)
        return {done, TransferEnd::Complete, 0};
    switch (f.outcome) {
    case Outcome::Cancelled: return {done, TransferEnd::Cancelled, 0};
    case Outcome::Expired: return {done, deadlineFirst ? TransferEnd::DeadlinePassed : TransferEnd::TimedOut, 0};
    case Outcome::Failed: return {done, TransferEnd::Failed, int(f.error)};
    case Outcome::Done: break;
    }
    if (f.error == ERROR_OPERATION_ABORTED) {
        lineErrors();
        if (abortOnError_)
            lineErrorPending_ = true;
        return {done, TransferEnd::LineError, 0};
    }
    if (f.error)
        return {done, isHangUp(f.error) ? TransferEnd::HungUp : TransferEnd::Failed, int(f.error)};
    // The driver's write time-out ended it with fewer bytes sent.
    return {done, TransferEnd::TimedOut, 0};
}

TransferResult SerialPort::waitUntilSent(std::chrono::milliseconds limit)
{
    if (!handle_)
        return {0, TransferEnd::Failed, ERROR_INVALID_HANDLE};
    // cbOutQue counts what the driver still holds for sending. There is
    // no event for "queue empty" that every driver raises (EV_TXEMPTY is
    // optional), so look every millisecond, as on Linux.
    const auto end = Clock::now() + limit;
    const HANDLE cancelEvent = cancel_ ? static_cast<HANDLE>(cancel_->event()) : nullptr;
    for (;;) {
        COMSTAT status{};
        DWORD error = 0;
        if (!queryComm(handle_, &status, &error))
            return {0, isHangUp(error) ? TransferEnd::HungUp : TransferEnd::Failed, int(error)};
        if (status.cbOutQue == 0)
            return {0, TransferEnd::Complete, 0};
        const auto now = Clock::now();
        if (deadline_ && now >= *deadline_)
            return {0, TransferEnd::DeadlinePassed, 0};
        if (now >= end)
            return {0, TransferEnd::TimedOut, 0};
        if (cancel_ && cancel_->triggered())
            return {0, TransferEnd::Cancelled, 0};
        if (cancelEvent) {
            if (::WaitForSingleObject(cancelEvent, 1) == WAIT_OBJECT_0)
                return {0, TransferEnd::Cancelled, 0};
        } else {
            ::Sleep(1);
        }
    }
}

void SerialPort::forget()
{
    const std::lock_guard lock(g_errorsMutex);
    g_errors.erase(static_cast<HANDLE>(handle_));
}

void SerialPort::close()
{
    if (!handle_)
        return;
    // No operation is under way here: each one has completed, or was
    // cancelled and awaited, before its call returned.
    if (io_ && io_->haveTimeoutsBefore)
        ::SetCommTimeouts(handle_, &io_->timeoutsBefore);
    forget();
    ::CloseHandle(handle_);
    handle_ = nullptr;
    io_.reset();
    held_.reset();
    lockNotice_.reset();
    abortOnError_ = false;
    lineErrorPending_ = false;
}

}  // namespace tavrin
