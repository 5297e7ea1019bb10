// Which port to preselect when the program starts, in this order:
//   1. the port given on the command line;
//   2. the port remembered from the last run (kept by its stable by-id name
//      where it had one, so it survives the adapter moving to another
//      ttyUSB number; used as remembered even when it is not plugged in);
//   3. the only USB adapter plugged in, by its stable name where it has one.
//      A dual-channel adapter whose two ports are interfaces 0 and 1 counts
//      as one: FPGA boards put JTAG on channel A and the UART on channel B,
//      so interface 1 is chosen;
//   4. "COM4", the name the program always offered.
//
//   std::string name = preselectPort(cliPort, rememberedPort, detectPorts());
#pragma once

#include <string>
#include <vector>

#include "discovery/detected_ports.h"

namespace tavrin {

std::string preselectPort(const std::string& commandLinePort, const std::string& rememberedPort,
                          const std::vector<DetectedPort>& detected);

// The name to show and remember for a port: its stable name if it has one.
std::string preferredName(const DetectedPort& port);

}  // namespace tavrin
