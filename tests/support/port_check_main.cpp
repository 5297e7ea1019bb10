// tavrin-port-check: opens a port with the serial layer, exactly as the
// window and tavrin-capture do (lock file, advisory lock, exclusive flag),
// and says in words why it cannot be used; or lists the serial ports.
//
//   tavrin-port-check [--lock-dir DIR] [--show-lock] [--hold] PORT
//       exit 0: usable, 1: not (the reason on stdout)
//       --show-lock  prints the lock file as it stands while the port is open
//                    ("lock file: our PID", "none", "not a file", or its text)
//       --hold       keeps the port open until standard input ends
//   tavrin-port-check --list                  one line per port
//
// Without --lock-dir the lock goes where the serial layer puts it
// (/run/lock): the tests run it so in a mount namespace of their own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "discovery/detected_ports.h"
#include "discovery/port_diagnosis.h"
#include "discovery/port_failure.h"
#include "discovery/port_text.h"
#include "serial/serial_port.h"
#include "serial/uucp_lock.h"

namespace {

using namespace tavrin;

int usage()
{
    std::fputs("usage: tavrin-port-check [--lock-dir DIR] [--show-lock] [--hold] PORT\n"
               "       tavrin-port-check --list\n",
               stderr);
    return 2;
}

void say(const std::string& text)
{
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

int listPorts()
{
    const auto ports = detectPorts();
    for (const DetectedPort& port : ports)
        say(portListLine(port));
    if (ports.empty())
        say("no serial ports found");
    return 0;
}

struct Options {
    std::string lockDir = "/run/lock";
    bool showLock = false;
    bool hold = false;
};

int checkPort(const std::string& given, const Options& options)
{
    const std::string device = deviceForName(given);
    const std::string& devicePath = device;
    DiagnosisSources sources;
    sources.lockDir = options.lockDir;
    SerialPort::setLockDirectory(options.lockDir);

    SerialPort port;
    PortError error = port.open(devicePath);
    LineState state;
    if (error.ok())
        error = port.setupQueues(0, 0);
    if (error.ok())
        error = port.getState(state);
    if (!error.ok()) {
        port.close();
        say(whyPortCannotBeUsed(given, device, failureFrom(error), sources));
        return 1;
    }
    const auto& notice = port.lockNotice();
    say("usable: " + device + (notice ? " (no lock file)" : " (locked)"));
    if (notice)
        say("warning: " + notice->describe());
    if (options.showLock) {
        // Read as the serial layer reads it: never waiting on a FIFO, never
        // following a link.
        const std::string lockPath = options.lockDir + "/" + UucpLock::lockFileName(devicePath);
        const int fd = ::open(lockPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        std::string shown = "none";
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            char buffer[64];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            std::string text(buffer, std::size_t(std::max<ssize_t>(n, 0)));
            while (!text.empty() && (text.front() == ' '))
                text.erase(0, 1);
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            shown = text == std::to_string(::getpid()) ? std::string("our PID") : text;
        } else if (fd >= 0 || errno == ELOOP) {
            shown = "not a file";
        }
        if (fd >= 0)
            ::close(fd);
        say("lock file: " + shown);
    }
    if (options.hold) {
        char sink[64];
        while (::read(0, sink, sizeof sink) > 0) {}
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string port;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--list")
            return listPorts();
        if (arg == "--lock-dir" && i + 1 < argc)
            options.lockDir = argv[++i];
        else if (arg == "--show-lock")
            options.showLock = true;
        else if (arg == "--hold")
            options.hold = true;
        else if (!arg.empty() && arg[0] != '-' && port.empty())
            port = arg;
        else
            return usage();
    }
    return port.empty() ? usage() : checkPort(port, options);
}
