// Gathers the facts behind a port failure, for explainPortProblem(): who
// holds the port, which group owns it and whether we are in that group,
// which ports exist instead, what chip the adapter has, and whether
// ModemManager or brltty are running.
//
//   // open() failed with errno:
//   std::string why = whyPortCannotBeUsed(userText, devicePath, PortFailure::fromErrno(errno));
//   // the UUCP lock named the holder:
//   why = whyPortCannotBeUsed(userText, devicePath, PortFailure::heldBy(result.holder));
//   // the port would not take the rate (it fell back to 921600, or 0 if unknown):
//   why = whyPortCannotBeUsed(userText, devicePath, PortFailure::baudRefused(3000000, 921600));
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "discovery/detected_ports.h"
#include "discovery/port_problem.h"
#include "serial/port_error.h"
#include "serial/process_info.h"

namespace tavrin {

// Why the serial layer could not use a port.
struct PortFailure {
    int osError = 0;                    // errno of the failed call; EBUSY for a held port
    std::optional<ProcessInfo> holder;  // who holds it, when the layer knows
    PortHold hold = PortHold::Unknown;  // how it is held, when busy
    std::string lockFile;               // the lock file, when that holds it
    std::uint32_t wantedBaud = 0;       // non-zero: the port would not take this rate
    std::uint32_t acceptedBaud = 0;     // the rate the driver set instead; 0 if unknown
    bool formatRefused = false;         // the driver would not take the data bits, parity or stop bits

    static PortFailure fromErrno(int error);
    static PortFailure heldBy(const ProcessInfo& holder);
    static PortFailure baudRefused(std::uint32_t wanted, std::uint32_t accepted = 0);
};

// Where the facts are read from; tests point these at fake trees.
struct DiagnosisSources {
    DiscoveryRoots roots;
    std::string lockDir = "/run/lock";
    std::string procRoot = "/proc";
};

// Our user's standing towards the group that owns `devicePath`.
GroupAccess groupAccessFor(const std::string& devicePath);

PortProblem diagnosePortProblem(const std::string& givenName, const std::string& devicePath, const PortFailure& failure,
                                const DiagnosisSources& sources = {});

// diagnosePortProblem() and explainPortProblem() in one.
std::string whyPortCannotBeUsed(const std::string& givenName, const std::string& devicePath, const PortFailure& failure,
                                const DiagnosisSources& sources = {});

}  // namespace tavrin
