// A detected port in words: one short line for a chooser, one full line for
// a program's --list output.
//
//   portSummary(p)   "/dev/ttyUSB1 — Digilent Adept USB Device (FT2232H), interface 1, ftdi_sio"
//   portListLine(p)  "/dev/ttyUSB1  usb 0403:6010  interface 1  ftdi_sio  Digilent
//                     \"Digilent Adept USB Device\"  serial 210319A8B1C2  FT2232H, up
//                     to 12,000,000 baud  /dev/serial/by-id/usb-Digilent_...-if01-port0"
//                    (one line)
#pragma once

#include <string>

#include "discovery/detected_ports.h"

namespace tavrin {

std::string portSummary(const DetectedPort& port);
std::string portListLine(const DetectedPort& port);

}  // namespace tavrin
