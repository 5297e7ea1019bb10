/*
 * Links port detection to the settings store. Ports are detected afresh on each call that lists,
 * preselects or remembers one, and rememberPort writes the same key that initialPort later reads.
 */
#include "dialog/port_memory.h"

#include "discovery/detected_ports.h"
#include "discovery/port_choice.h"
#include "discovery/port_diagnosis.h"
#include "discovery/port_failure.h"
#include "discovery/port_text.h"

namespace tavrin {

std::vector<PortItem> detectedPortItems()
{
    std::vector<PortItem> items;
    for (const DetectedPort& port : detectPorts())
        items.push_back({portSummary(port), preferredName(port), portListLine(port)});
    return items;
}

std::string initialPort(const SettingsStore& settings, const std::string& commandLinePort)
{
    // The command line's port and the remembered one are both only candidates here; preselectPort
    // weighs them against the ports present now.
    return preselectPort(commandLinePort, settings.value(kLastPortKey), detectPorts());
}

void rememberPort(SettingsStore& settings, const std::string& name, const std::string& devicePath)
{
    // A detected port is remembered by its stable name, which survives the
    // adapter coming back as another ttyUSB number after a replug.
    std::string keep = name;
    const std::string device = deviceForName(devicePath);
    // If no detected port has this device path, `keep` stays the name as given, so a port that
    // detection misses is still remembered.
    for (const DetectedPort& port : detectPorts())
        if (port.devicePath == device)
            keep = preferredName(port);
    settings.setValue(kLastPortKey, keep);
}

std::string whyPortNotOpened(const std::string& name, const std::string& devicePath, const PortError& error)
{
    return whyPortCannotBeUsed(name, devicePath, failureFrom(error));
}

}  // namespace tavrin
