// Low-latency mode of a USB serial adapter. FTDI and other usb-serial chips
// hold received bytes in their own buffer until it fills or their latency
// timer runs out (16 ms by default on FTDI), so the last bytes of an answer
// arrive that much late. ASYNC_LOW_LATENCY makes ftdi_sio set the timer to
// 1 ms; drivers without such a timer ignore the flag or refuse the request.
//
//   const std::optional<bool> before = requestLowLatency(fd);
//   ... use the port ...
//   if (before) restoreLowLatency(fd, *before);
//
// Neither call ever makes opening a port fail.
#pragma once

#include <optional>

namespace tavrin {

// Sets ASYNC_LOW_LATENCY on the open port `fd`. Returns whether the flag was
// set before, or nullopt where the driver has no serial_struct to change (a
// pseudo-terminal, for one) or refused the change: then nothing was changed.
std::optional<bool> requestLowLatency(int fd);

// Puts the flag back as requestLowLatency() found it.
void restoreLowLatency(int fd, bool previous);

}  // namespace tavrin
