// How long a port's driver may hold bytes that reached it before a read can
// see them. A capture waits this long (and a moment for the target) after
// an answer's last byte before it trusts that nothing more follows:
//  - a pseudo-terminal hands bytes over as they are written: 0;
//  - a native UART holds the last few bytes in its receive FIFO until its
//    time-out of four characters, then the interrupt and the tty's buffer
//    work pass them on: 1 ms covers both;
//  - a USB adapter ships what it received when its latency timer runs out
//    (ftdi_sio shows it in sysfs: 16 ms by default, 1 ms in the low-latency
//    mode the port is opened in) and the host polls it once a USB frame,
//    1 ms later at most;
//  - anything else (another USB chip whose buffering is not shown, a
//    system that does not say): kUnknownDeliveryDelay.
#pragma once

#include <chrono>

namespace tavrin {

inline constexpr std::chrono::milliseconds kUnknownDeliveryDelay{5};

#ifndef _WIN32
// The delay of the open port `fd`, found from its driver and sysfs.
std::chrono::milliseconds deliveryDelayOf(int fd);
#endif

}  // namespace tavrin
