#include "serial/delivery_delay.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace tavrin {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kUsbFrame{1};
constexpr milliseconds kUartFifo{1};

// A small sysfs attribute's text, read by descriptor; empty when it cannot be.
std::string readAttribute(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[32];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer - 1)) < 0 && errno == EINTR) {}
        if (n > 0)
            text.assign(buffer, std::size_t(n));
    }
    ::close(fd);
    return text;
}

}  // namespace

milliseconds deliveryDelayOf(int fd)
{
    // No serial_struct: no UART behind the tty (a pseudo-terminal).
    serial_struct info{};
    if (::ioctl(fd, TIOCGSERIAL, &info) != 0)
        return milliseconds(0);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return kUnknownDeliveryDelay;
    // The tty's own folder in sysfs, by its device number: the name the port
    // was opened by (a by-id link, a udev alias) does not matter.
    const std::string tty =
        "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    const std::string timer = readAttribute(tty + "/device/latency_timer");
    if (!timer.empty()) {
        char* end = nullptr;
        const long ms = std::strtol(timer.c_str(), &end, 10);
        if (end != timer.c_str() && ms >= 0 && ms <= 1000)
            return milliseconds(ms) + kUsbFrame;
    }
    char real[PATH_MAX];
    if (!::realpath(tty.c_str(), real))
        return kUnknownDeliveryDelay;
    if (std::string(real).find("/usb") != std::string::npos)
        return kUnknownDeliveryDelay;
    return kUartFifo;
}

}  // namespace tavrin
