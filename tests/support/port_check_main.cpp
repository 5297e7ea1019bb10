// tavrin-port-check: tries a port the way the serial layer opens it (UUCP
// lock, open, exclusive flock, terminal check) and says in words why it
// cannot be used; or lists the serial ports.
//
//   tavrin-port-check [--lock-dir DIR] PORT   exit 0: usable, 1: not (reason on stdout)
//   tavrin-port-check --list                  one line per port
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "discovery/detected_ports.h"
#include "discovery/port_diagnosis.h"
#include "discovery/port_text.h"
#include "serial/uucp_lock.h"

namespace {

using namespace tavrin;

int usage()
{
    std::fputs("usage: tavrin-port-check [--lock-dir DIR] PORT\n       tavrin-port-check --list\n", stderr);
    return 2;
}

void say(const QString& text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
}

int listPorts()
{
    const auto ports = detectPorts();
    for (const DetectedPort& port : ports)
        say(portListLine(port));
    if (ports.empty())
        say(QStringLiteral("no serial ports found"));
    return 0;
}

// Opens as the serial layer does; returns 0 or the errno that stopped it.
int tryOpen(const std::string& device)
{
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    termios settings{};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    else if (::tcgetattr(fd, &settings) != 0)
        error = errno;
    ::close(fd);
    return error;
}

int checkPort(const QString& given, const std::string& lockDir)
{
    const QString device = deviceForName(given);
    const std::string devicePath = device.toStdString();
    DiagnosisSources sources;
    sources.lockDir = lockDir;

    LockResult lock = UucpLock::acquire(devicePath, lockDir);
    if (lock.status == LockStatus::HeldByOther) {
        say(whyPortCannotBeUsed(given, device, PortFailure::heldBy(lock.holder), sources));
        return 1;
    }
    if (const int error = tryOpen(devicePath)) {
        lock.lock.release();
        say(whyPortCannotBeUsed(given, device, PortFailure::fromErrno(error), sources));
        return 1;
    }
    const QString lockNote =
        lock.status == LockStatus::Acquired
            ? QStringLiteral("locked")
            : QStringLiteral("no lock file: %1").arg(QString::fromLocal8Bit(std::strerror(lock.error)));
    say(QStringLiteral("usable: %1 (%2)").arg(device, lockNote));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string lockDir = "/run/lock";
    QString port;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--list")
            return listPorts();
        if (arg == "--lock-dir" && i + 1 < argc)
            lockDir = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && port.isEmpty())
            port = QString::fromLocal8Bit(argv[i]);
        else
            return usage();
    }
    return port.isEmpty() ? usage() : checkPort(port, lockDir);
}
