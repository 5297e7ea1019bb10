// A serial port with the operations a Windows-style serial program expects:
// over POSIX termios on Linux (serial_port_linux.cpp), over the Windows
// serial functions on Windows (serial_port_windows.cpp). Both behave alike:
// the same time-outs, deadline, cancel signal and results.
//
//   SerialPort port;
//   PortError e = port.open("/dev/ttyUSB0");     // exclusive: lock + TIOCEXCL; share mode 0 on Windows
//   port.getState(saved); port.setState(wanted);  // line format, raw line
//   port.setTimeouts({50, 10, 50, 10, 50});      // Windows-style time-outs, ours
//   port.write(&request, 1); port.waitUntilSent(60ms);
//   port.read(buffer, 640);                      // Complete / TimedOut / LineError / ...
//   port.setState(saved); port.close();          // give it back as it was
//
// The system's records (termios2, serial_icounter_struct, DCB) stay in the
// .cpp files; NativeLineSettings is our own copy of the one the system keeps.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "serial/cancel_signal.h"
#include "serial/delivery_delay.h"
#include "serial/lock_notice.h"
#include "serial/port_error.h"
#ifndef _WIN32
#include "serial/uucp_lock.h"
#endif

namespace tavrin {

#ifdef _WIN32
// The driver's device-control block (DCB), byte for byte: what GetCommState()
// filled in, written back whole by SetCommState(). Keeping the bytes lets a
// port's settings be restored exactly without <windows.h> in every includer.
struct NativeLineSettings {
    std::array<std::uint8_t, 28> dcb{};

    bool operator==(const NativeLineSettings&) const = default;
};

// The port as the system knows it: a HANDLE.
using NativeHandle = void*;
#else
// The kernel's termios2 record, field for field. Keeping our own copy lets a
// port's settings be saved and written back byte for byte without pulling
// <asm/termbits.h> (which clashes with <termios.h>) into every includer.
struct NativeLineSettings {
    std::uint32_t inputFlags = 0;
    std::uint32_t outputFlags = 0;
    std::uint32_t controlFlags = 0;
    std::uint32_t localFlags = 0;
    std::uint8_t lineDiscipline = 0;
    std::array<std::uint8_t, 19> controlChars{};
    std::uint32_t inputSpeed = 0;
    std::uint32_t outputSpeed = 0;

    bool operator==(const NativeLineSettings&) const = default;
};

// The port as the system knows it: a file descriptor.
using NativeHandle = int;
#endif

// The numbers are those of the DCB's Parity and StopBits fields.
enum class Parity : std::uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class StopBits : std::uint8_t { One = 0, OneAndHalf = 1, Two = 2 };

// The line state of a port: the fields a program changes, decoded from the
// driver's settings, plus those settings exactly as read. setState() changes
// only what differs from `native`, so writing back a state that was read
// unchanged restores the port byte for byte.
struct LineState {
    std::uint32_t baudRate = 0;
    std::uint8_t byteSize = 0;  // 5 to 8 data bits
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    // A line error (framing, parity, overrun, break) ends the transfer under
    // way and fails every later one until acknowledgeLineError().
    bool abortOnError = false;
    // Every byte passes unaltered: no echo, no line editing, no CR/NL
    // translation, no signal or XON/XOFF characters. A Linux tty starts
    // "cooked"; reading the state reports what the line really is. On
    // Windows: binary mode, no XON/XOFF either way, no error character and
    // no null bytes stripped.
    bool binary = false;
    NativeLineSettings native;

    bool operator==(const LineState&) const = default;
};

// Windows-style time-outs, in milliseconds. A read returns when its count has
// arrived, when readTotalMultiplierMs * count + readTotalConstantMs has passed
// since it began, or when more than readIntervalMs passes between two bytes
// (counted from the first byte). Zero switches a limit off.
struct CommTimeouts {
    std::uint32_t readIntervalMs = 0;
    std::uint32_t readTotalMultiplierMs = 0;
    std::uint32_t readTotalConstantMs = 0;
    std::uint32_t writeTotalMultiplierMs = 0;
    std::uint32_t writeTotalConstantMs = 0;
};

enum class TransferEnd {
    Complete,        // the whole count moved
    TimedOut,        // a time-out expired first
    LineError,       // framing, parity, overrun or break seen on the line
    HungUp,          // the other end went away (cable, target, pseudo-terminal master)
    Failed,          // any other error from the system; see osError
    Cancelled,       // the cancel signal was triggered
    DeadlinePassed,  // the overall deadline set with setDeadline() passed
};

struct TransferResult {
    std::size_t count = 0;
    TransferEnd end = TransferEnd::Complete;
    int osError = 0;
    // A read: when the last of its bytes was taken from the driver (count >
    // 0). A read that waits on after its bytes (the interval time-out, a
    // deadline) returns later than this; a silence is measured from here.
    std::chrono::steady_clock::time_point lastByte{};

    bool complete() const { return end == TransferEnd::Complete; }
};

// Cumulative line-error counters as the driver keeps them.
struct LineErrorCounts {
    std::uint64_t frame = 0;
    std::uint64_t parity = 0;
    std::uint64_t overrun = 0;
    std::uint64_t brk = 0;

    std::uint64_t total() const { return frame + parity + overrun + brk; }
};

// Reads a port's line-error counters; nullopt where the driver keeps none.
using LineErrorCounter = std::function<std::optional<LineErrorCounts>(NativeHandle port)>;

// The driver's counters (TIOCGICOUNT) as line errors: overruns of the UART
// and of the tty's own buffer both lose bytes, so both count as overruns.
LineErrorCounts lineErrorsFromCounters(std::uint64_t frame, std::uint64_t parity, std::uint64_t overrun,
                                       std::uint64_t bufferOverrun, std::uint64_t breaks);

// Whether the driver kept what was asked: the rate within a UART's
// tolerance, and the data format exactly. When it did not, setState() puts
// the earlier settings back and returns this refusal.
PortError settingsNotTaken(const LineState& wanted, const LineState& kept);

// Whether a port that runs at `actual` baud serves a line of `requested`.
bool baudRateMatches(std::uint32_t requested, std::uint32_t actual);

class SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(SerialPort&& other) noexcept;
    SerialPort& operator=(SerialPort&& other) noexcept;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens `devicePath` for reading and writing, held exclusively against
    // every other opener. On Windows the system does that: the port is
    // opened with share mode 0, and refused while another program has it.
    // On Linux: the UUCP lock file that Linux serial programs honour
    // (/run/lock/LCK..ttyUSB0), an advisory lock that every copy of this
    // program honours, and the tty's exclusive flag, which refuses other
    // programs. A live lock file is honoured even where we may not write
    // one; a lock file we may not read counts as held. Where no lock file
    // could be written, the port is used without one and lockNotice() says
    // why. A port whose exclusive flag another program set is refused, root
    // or not. The holder is named where it can be found: a process that
    // holds a lock on the port, never one that merely has it open. A port
    // already open is closed first. Where the driver offers it, the port
    // runs in low-latency mode while open (USB adapters then pass on the
    // last bytes of an answer at once instead of after their 16 ms latency
    // timer).
    PortError open(const std::string& devicePath);

    // After a successful open(): why no lock file was written, for a
    // warning the user should see (nullopt: the lock is ours).
    const std::optional<LockNotice>& lockNotice() const { return lockNotice_; }

    // Where UUCP lock files go; tests point it at a folder of their own.
    // (Windows keeps no lock files: there it does nothing.)
    static void setLockDirectory(std::string folder);

    bool isOpen() const;
    explicit operator bool() const { return isOpen(); }
    NativeHandle nativeHandle() const;

    // Linux has no per-port queue sizes: the sizes are accepted as they are.
    // Windows hands them to the driver (SetupComm) as recommended sizes.
    // Fails when the handle is not a terminal device (a serial port) at all.
    PortError setupQueues(std::size_t inputBytes, std::size_t outputBytes);
    PortError getState(LineState& state) const;
    // Applies `state`; when the driver does not keep what was asked (a rate
    // the UART cannot reach), puts the earlier settings back and fails.
    PortError setState(const LineState& state);
    PortError setTimeouts(const CommTimeouts& timeouts);
    // Throws away every byte received and not yet read.
    PortError purgeReceived();
    // Reads and throws away whatever keeps arriving until the line has been
    // quiet for `quiet` (once `expected` bytes were thrown away, for
    // `quietOnceExpected`), or `limit` has passed. Returns the bytes thrown
    // away.
    std::size_t discardUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit,
                                  std::size_t expected = 0,
                                  std::chrono::milliseconds quietOnceExpected = std::chrono::milliseconds(0));
    // How many received bytes wait to be read, after waiting up to `wait`
    // for the first one. 0: the line stayed quiet.
    std::size_t bytesArrivingWithin(std::chrono::milliseconds wait);
    // How long the driver may hold received bytes before a read sees them
    // (serial/delivery_delay.h), found when the port was opened.
    std::chrono::milliseconds deliveryDelay() const { return deliveryDelay_; }

    TransferResult read(std::uint8_t* buffer, std::size_t count);
    // Hands the bytes to the driver within the write time-outs. On a real
    // UART they may still wait there (flow control): see waitUntilSent().
    TransferResult write(const std::uint8_t* buffer, std::size_t count);
    // Waits until the driver's output queue is empty, at most `limit`.
    TransferResult waitUntilSent(std::chrono::milliseconds limit);
    // Throws away bytes written and not yet sent, so they cannot go out later.
    PortError discardUnsent();

    // With abortOnError set, a line error blocks the port until acknowledged.
    bool lineErrorPending() const { return lineErrorPending_; }
    void acknowledgeLineError() { lineErrorPending_ = false; }

    // Waits end as Cancelled when `signal` is triggered (nullptr: never).
    void setCancelSignal(const CancelSignal* signal) { cancel_ = signal; }
    // Reads and writes end as DeadlinePassed at `deadline` (nullopt: none).
    void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) { deadline_ = deadline; }

    // Gives up exclusivity (the tty's flag only if we set it, then the
    // locks, while the handle still holds the device) and closes the
    // handle. The line settings stay as they are.
    void close();

    // Replaces the driver's counters, for tests: pseudo-terminals keep none.
    void setLineErrorCounter(LineErrorCounter counter) { errorCounter_ = std::move(counter); }

    // The driver's own counters (TIOCGICOUNT); nullopt where it keeps none.
    // Windows reports line errors as flags that ClearCommError() clears;
    // they are added up for each open port from its open on.
    static std::optional<LineErrorCounts> driverLineErrors(NativeHandle port);

private:
    // read() without its last byte's time, which read() adds to the result.
    TransferResult readBytes(std::uint8_t* buffer, std::size_t count, std::chrono::steady_clock::time_point& lastByte);

#ifdef _WIN32
    struct Io;  // the overlapped records and their events; see the .cpp
    // What a wait for the next byte ended in. The byte, when one came, is
    // kept in held_ until read.
    enum class Wait { Ready, Quiet, Cancelled, HungUp, LineError, Failed };
    struct Waited {
        Wait wait = Wait::Quiet;
        int osError = 0;
    };
    std::optional<LineErrorCounts> lineErrors() const;
    bool lineErrorSince(const std::optional<LineErrorCounts>& before);
    Waited waitForByte(int timeoutMs);
    TransferResult waitOnLine(int waitMs, std::chrono::steady_clock::time_point now);
    std::size_t queued(int* osError = nullptr) const;
    void forget();

    void* handle_ = nullptr;
    std::unique_ptr<Io> io_;
    std::optional<std::uint8_t> held_;  // a byte a wait took from the line, not yet read
    std::optional<LockNotice> lockNotice_;
    bool abortOnError_ = false;
    bool lineErrorPending_ = false;
    CommTimeouts timeouts_;
    const CancelSignal* cancel_ = nullptr;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    LineErrorCounter errorCounter_ = &SerialPort::driverLineErrors;
#else
    std::optional<LineErrorCounts> lineErrors() const;
    bool lineErrorSince(const std::optional<LineErrorCounts>& before);
    // poll() on the port and the cancel signal; see the .cpp.
    enum class Wait { Ready, Quiet, Cancelled, Failed };
    Wait waitFor(short events, int timeoutMs, short* revents);
    // waitFor(), never past the overall deadline: Complete to go round
    // again, or the end (Cancelled, Failed) to report.
    TransferResult waitOnLine(short events, int waitMs, std::chrono::steady_clock::time_point now, short* revents);

    PortError heldBy(const std::string& devicePath, PortHold hold) const;

    int fd_ = -1;
    UucpLock lock_;
    std::optional<LockNotice> lockNotice_;
    std::optional<bool> lowLatencyBefore_;
    bool exclusiveSetByUs_ = false;
    bool abortOnError_ = false;
    bool lineErrorPending_ = false;
    CommTimeouts timeouts_;
    const CancelSignal* cancel_ = nullptr;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    LineErrorCounter errorCounter_ = &SerialPort::driverLineErrors;
#endif
    std::chrono::milliseconds deliveryDelay_{kUnknownDeliveryDelay};
};

}  // namespace tavrin
