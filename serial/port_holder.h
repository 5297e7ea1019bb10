// Which processes have a device open: the answer to "the port is busy, but
// who has it?". Scans every /proc/PID/fd entry and compares the file it
// leads to with the device by device number, so any name of the device
// (/dev/serial/by-id/..., a symlink of one's own) finds the same holders.
//
//   for (const ProcessInfo& p : processesUsing("/dev/ttyUSB0"))
//       std::cout << p.command << " (PID " << p.pid << ")\n";
//
// Only processes whose descriptors we may read are seen: all of them as
// root, our own user's otherwise. The others are skipped without a word.
#pragma once

#include <string>
#include <vector>

#include "serial/process_info.h"

namespace tavrin {

struct HolderSearch {
    bool includeSelf = false;  // whether our own process may be listed
    std::string procRoot = "/proc";
};

// The processes holding `devicePath` open, each once, in PID order. Empty
// when none are visible or the device itself cannot be examined.
std::vector<ProcessInfo> processesUsing(const std::string& devicePath, const HolderSearch& search = {});

}  // namespace tavrin
