// Which port tavrin-capture uses, and what it says about ports: the list of
// detected ports (--list), the one USB adapter when --port is left out, a
// warning for an adapter too slow for the line, and why a port cannot be
// used, in words.
#pragma once

#include <cstdint>
#include <string>

#include "discovery/detected_ports.h"
#include "serial/port_error.h"

namespace tavrin {

// The lines --list prints: one a port, with its details and whether it can
// run at `baud`; a line that says so when there are none. With
// `withSimulated`, the simulated targets' pseudo-terminals too.
std::string detectedPortList(std::uint32_t baud, bool withSimulated = false);
// The same as one JSON array (--list --json): an object a port, with its
// device, stable name, kind ("usb", "built-in", "virtual"), USB ids and
// texts, channel, driver, the chip it is judged to be, the highest rate
// that chip carries, and the verdict for `baud` ("ok", "too-slow",
// "may-be-too-slow", "unknown"). Unknown members are null.
// A simulated target's pseudo-terminal is of kind "simulated", with the
// target's "pid" and "profile".
std::string detectedPortJson(std::uint32_t baud, const DiscoveryRoots& roots = {}, bool withSimulated = false);

// The port to use when none was given: the only USB adapter (by its stable
// name where it has one). Empty when there is none or more than one;
// `why` then says so and lists the candidates.
std::string onlyUsbAdapter(std::string* why);

// A warning when the adapter behind `device` is known not to reach `baud`
// (empty when it can, or when nothing is known of it).
std::string rateWarning(const std::string& device, std::uint32_t baud);

// Why `givenName` (opened as `devicePath`) could not be used, and what to do.
std::string whyPortFailed(const std::string& givenName, const std::string& devicePath, const PortError& error);

}  // namespace tavrin
