// Which processes have a device open, and which of them hold a lock on it:
// the answer to "the port is busy, but who has it?". Scans every
// /proc/PID/fd entry and compares the file it leads to with the device by
// device number, so any name of the device (/dev/serial/by-id/..., a symlink
// of one's own) finds the same processes; the advisory locks come from each
// descriptor's fdinfo and from /proc/locks.
//
//   for (const PortUser& u : portUsers("/dev/ttyUSB0"))
//       std::cout << u.process.command << (u.locked ? " holds it\n" : " has it open\n");
//
// Only processes whose descriptors we may read are seen open: all of them as
// root, our own user's otherwise. A lock is seen for every process, since
// /proc/locks is readable by all.
#pragma once

#include <string>
#include <vector>

#include "serial/process_info.h"

namespace tavrin {

struct HolderSearch {
    bool includeSelf = false;  // whether our own process may be listed
    std::string procRoot = "/proc";
};

struct PortUser {
    ProcessInfo process;
    // Holds an advisory lock (flock) on the port, as every copy of this
    // program and most serial programs take: it holds the port, where the
    // others merely have it open (a pseudo-terminal's other side, a
    // program that was handed the descriptor).
    bool locked = false;

    bool operator==(const PortUser&) const = default;
};

// The processes that have `devicePath` open or locked, each once, in PID
// order. Empty when none are visible or the device cannot be examined.
std::vector<PortUser> portUsers(const std::string& devicePath, const HolderSearch& search = {});

// The processes holding `devicePath` open, each once, in PID order.
std::vector<ProcessInfo> processesUsing(const std::string& devicePath, const HolderSearch& search = {});

}  // namespace tavrin
