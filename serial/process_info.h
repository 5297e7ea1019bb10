// Who a process is, as /proc tells it: used to name the program that holds a
// serial port ("held by minicom, PID 4711").
//
//   ProcessInfo p{pid, processCommand(pid)};
//   if (processAlive(pid)) ...
//   auto mm = processesNamed("ModemManager");
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tavrin {

struct ProcessInfo {
    pid_t pid = 0;
    std::string command;  // short program name ("minicom"); empty when unknown

    bool operator==(const ProcessInfo&) const = default;
};

// The program name of `pid`: /proc/PID/comm (the kernel keeps at most 15
// characters of it), else the base name of argv[0] from /proc/PID/cmdline.
// Empty when the process is gone or hidden from us.
std::string processCommand(pid_t pid, const std::string& procRoot = "/proc");

// The text of a small file under /proc (at most 1 MiB), read by descriptor.
// A process that ends while it is read (ESRCH), or any other failure, gives
// what was read so far: never an exception, never a wait.
std::string readProcText(const std::string& path);

// Whether `pid` names a running process. A process of another user counts
// as alive: kill() says EPERM for it, not ESRCH.
bool processAlive(pid_t pid);

// Every process whose /proc/PID/comm is exactly `command`.
std::vector<ProcessInfo> processesNamed(const std::string& command, const std::string& procRoot = "/proc");

// The PIDs of all processes we can see (the numeric entries of procRoot), in order.
std::vector<pid_t> listProcesses(const std::string& procRoot = "/proc");

}  // namespace tavrin
