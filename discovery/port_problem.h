// Why a port cannot be used, in words a user can act on: one paragraph that
// says what is wrong and what to do, ending in a full stop.
//
//   PortProblem problem = diagnosePortProblem(...);   // port_diagnosis.h
//   statusLine->setText(explainPortProblem(problem));
//
// explainPortProblem() only words the facts it is given, so every case can
// be tried with made-up facts; port_diagnosis.h gathers the real ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "discovery/chip_table.h"
#include "serial/process_info.h"

namespace tavrin {

enum class PortFailureKind {
    Missing,           // nothing at that path (ENOENT)
    NoDevice,          // a device node with no port behind it (ENODEV, ENXIO, EIO)
    PermissionDenied,  // EACCES, EPERM
    Busy,              // another program holds it (EBUSY, its flock, TIOCEXCL, its UUCP lock)
    NotASerialPort,    // not a terminal device (ENOTTY, EINVAL, EISDIR)
    TooSlow,           // the adapter cannot take the baud rate
    FormatRefused,     // a serial port whose driver would not take the data bits, parity or stop bits
    Other,             // any other system error
};

PortFailureKind failureKindForErrno(int error);

// What decides whether we may open a device: its group and mode, and our
// membership of that group, both in the group database and in this login
// (a login keeps the groups it started with).
struct GroupAccess {
    std::string userName;   // "ada"
    std::string groupName;  // "dialout"; empty when the group id has no name
    unsigned groupId = 0;
    std::string mode;  // "crw-rw----"
    bool groupMayReadWrite = false;
    bool inGroupDatabase = false;  // /etc/group (or the directory service) lists the user
    bool inThisLogin = false;      // this process carries the group now
};

struct PortProblem {
    PortFailureKind kind = PortFailureKind::Other;
    std::string givenName;   // as the user gave it: "COM4", a by-id name, a path
    std::string devicePath;  // the device it led to
    int osError = 0;         // Other: the errno

    // Busy: who holds it (by its lock file or an advisory lock), and who
    // merely has it open, holding no lock on it, as far as we can see.
    std::vector<ProcessInfo> holders;
    std::vector<ProcessInfo> openers;
    // Busy: its exclusive flag is set, and no holder can be named as its
    // owner (the flag outlives a killed program while others keep the port open).
    bool markedExclusive = false;
    std::string unreadableLock;              // Busy: a lock file we may not read...
    std::string lockOwner;                   // ...and the user it belongs to, if known
    GroupAccess access;                      // PermissionDenied
    std::vector<std::string> existingPorts;  // Missing, NoDevice, NotASerialPort: "/dev/ttyUSB0 (FT232R USB UART)"

    RateCheck rate;                  // TooSlow: what the chip table says
    std::uint32_t wantedBaud = 0;    // TooSlow
    std::uint32_t acceptedBaud = 0;  // TooSlow: the rate the driver set instead; 0 if unknown

    bool modemManagerRunning = false;
    bool brlttyRunning = false;
};

std::string explainPortProblem(const PortProblem& problem);

}  // namespace tavrin
