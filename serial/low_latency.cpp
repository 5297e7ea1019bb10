#include "serial/low_latency.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace tavrin {
namespace {

// Reads the driver's serial_struct, changes only the low-latency flag and
// writes it back whole, as TIOCSSERIAL expects.
bool setLowLatencyFlag(int fd, bool on, bool* previous)
{
    serial_struct info{};
    if (::ioctl(fd, TIOCGSERIAL, &info) != 0)
        return false;
    const bool wasOn = (info.flags & ASYNC_LOW_LATENCY) != 0;
    if (previous)
        *previous = wasOn;
    if (wasOn == on)
        return true;
    if (on)
        info.flags |= int(ASYNC_LOW_LATENCY);
    else
        info.flags &= ~int(ASYNC_LOW_LATENCY);
    return ::ioctl(fd, TIOCSSERIAL, &info) == 0;
}

}  // namespace

std::optional<bool> requestLowLatency(int fd)
{
    bool previous = false;
    if (!setLowLatencyFlag(fd, true, &previous))
        return std::nullopt;
    return previous;
}

void restoreLowLatency(int fd, bool previous)
{
    setLowLatencyFlag(fd, previous, nullptr);
}

}  // namespace tavrin
