/*
 * Looks up processes in a /proc tree whose root the caller can choose; processAlive() alone asks
 * the kernel directly. listProcesses() finds the PIDs, processCommand() names one through
 * readProcText(), and processesNamed() combines the two. Failures come back as empty results, so a
 * process that ends midway does not stop a scan.
 */
#include "serial/process_info.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace tavrin {
namespace {

// Accepts all-digit names: "4242" passes, "self" and "12a" do not. from_chars() reports a number
// too large for pid_t, and zero is refused.
bool parsePid(const char* text, pid_t& pid)
{
    const char* end = text;
    while (*end >= '0' && *end <= '9')
        ++end;
    if (end == text || *end != '\0')
        return false;
    const auto [ptr, ec] = std::from_chars(text, end, pid);
    return ec == std::errc() && ptr == end && pid > 0;
}

}  // namespace

std::string readProcText(const std::string& path)
{
    constexpr std::size_t kLargest = 1 << 20;
    std::string text;
    // O_NONBLOCK keeps a FIFO or device from stalling the caller, and O_NOCTTY keeps a terminal
    // from becoming our controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return text;
    char buffer[4096];
    while (text.size() < kLargest) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // An interrupted read is retried; end of file and other errors both end the loop with the
        // text gathered so far.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return text;
}

std::string processCommand(pid_t pid, const std::string& procRoot)
{
    const std::string dir = procRoot + "/" + std::to_string(pid);
    std::string comm = readProcText(dir + "/comm");
    while (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    if (!comm.empty())
        return comm;
    // cmdline: the arguments, each ended by a NUL; the first is the program.
    std::string cmdline = readProcText(dir + "/cmdline");
    // Without a NUL, find() gives npos and the whole text stays.
    cmdline = cmdline.substr(0, cmdline.find('\0'));
    const auto slash = cmdline.rfind('/');
    return slash == std::string::npos ? cmdline : cmdline.substr(slash + 1);
}

bool processAlive(pid_t pid)
{
    // kill() takes zero and negative numbers as process groups, so they must not reach it.
    if (pid <= 0)
        return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::vector<pid_t> listProcesses(const std::string& procRoot)
{
    std::vector<pid_t> pids;
    DIR* dir = ::opendir(procRoot.c_str());
    if (!dir)
        return pids;
    while (const dirent* entry = ::readdir(dir)) {
        pid_t pid = 0;
        if (parsePid(entry->d_name, pid))
            pids.push_back(pid);
    }
    ::closedir(dir);
    // readdir() promises no order, so the PIDs are sorted here.
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::vector<ProcessInfo> processesNamed(const std::string& command, const std::string& procRoot)
{
    std::vector<ProcessInfo> found;
    for (const pid_t pid : listProcesses(procRoot))
        if (processCommand(pid, procRoot) == command)
            found.push_back({pid, command});
    return found;
}

}  // namespace tavrin
