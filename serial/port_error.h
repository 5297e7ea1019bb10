// Why a serial-port operation failed: the system's error number, or one of
// the port layer's own kinds. Every operation of SerialPort that can fail
// returns one, so the reason travels up to the words the user reads instead
// of being guessed afterwards from errno.
//
//   PortError e = port.setState(state);
//   if (!e.ok()) report(e.describe());   // "Permission denied", "held by another program", ...
#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

enum class PortErrorKind : std::uint8_t {
    None,
    System,           // osError holds the system's error number (errno; GetLastError() on Windows)
    HeldByOther,      // another program holds the port (its lock, or its exclusive flag)
    NotATerminal,     // the device is no tty at all
    RateNotTaken,     // the driver fell back to another rate: actualRate
    SettingNotTaken,  // data bits, parity or stop bits the driver cannot do
    NotOpen,          // the operation needs an open port
};

// How another program holds a port, as far as we can tell.
enum class PortHold : std::uint8_t {
    Unknown,         // only that it is busy
    LockFile,        // its UUCP lock file names a live process
    UnreadableLock,  // a UUCP lock file we may not read (lockFile): counts as held
    AdvisoryLock,    // an exclusive flock() on the port, as every copy of this program takes
    ExclusiveFlag,   // the tty's exclusive flag (TIOCEXCL) is set; with no holderPid, no
                     // program that holds a lock on the port can be named as its owner
};

struct PortError {
    PortErrorKind kind = PortErrorKind::None;
    int osError = 0;                    // errno on Linux, a GetLastError() code on Windows
    std::uint32_t requestedRate = 0;    // RateNotTaken: the rate asked for...
    std::uint32_t actualRate = 0;       // ...and the one the driver kept
    int holderPid = 0;                  // HeldByOther, where the holder is known...
    std::string holderCommand;          // ...and its program's name ("minicom")
    PortHold hold = PortHold::Unknown;  // HeldByOther: how
    std::string lockFile;               // HeldByOther: the lock file, where it is one

    bool ok() const { return kind == PortErrorKind::None; }
    // One short phrase, no full stop: "Permission denied", "held by another
    // program (minicom, PID 4242)", "cannot run at 3,000,000 baud (it fell back to 115,200)",
    // "marked exclusive, probably by an earlier program that was killed; it
    // clears when every program has closed the port".
    std::string describe() const;

    static PortError none() { return {}; }
    static PortError system(int err) { return {PortErrorKind::System, err}; }
    static PortError of(PortErrorKind kind) { return {kind}; }
    bool operator==(const PortError&) const = default;
};

// 3000000 as "3,000,000".
std::string withThousandsSeparators(std::uint64_t value);

}  // namespace tavrin
