// The port chooser's portable part: what it lists besides the COM names
// (the serial ports this machine really has, each with a short
// description), the port to preselect, the port opened last (remembered by
// its stable name), and why a port could not be opened, in words.
//
//   std::string first = initialPort(settings, commandLinePort);
//   ... after a successful open:  rememberPort(settings, name, devicePath);
#pragma once

#include <string>
#include <vector>

#include "dialog/settings_store.h"
#include "serial/port_error.h"

namespace tavrin {

// A detected port as the chooser lists it.
struct PortItem {
    std::string text;  // "ttyUSB0 - FT232R USB UART", what the list shows
    std::string name;  // what goes into the field when it is chosen
    std::string tip;   // the port's whole description
};
// The serial ports this machine has now.
std::vector<PortItem> detectedPortItems();

// The port to show first: the one from the command line, else the one last
// opened, else the only USB adapter, else "COM4".
std::string initialPort(const SettingsStore& settings, const std::string& commandLinePort);
// Remembers a port that opened, by its stable name where it has one.
void rememberPort(SettingsStore& settings, const std::string& name, const std::string& devicePath);
// Why the port could not be opened, and what to do.
std::string whyPortNotOpened(const std::string& name, const std::string& devicePath, const PortError& error);

}  // namespace tavrin
