/*
 * Settles which port name to start with by a chain of early returns; the detected ports matter
 * only when neither given name is set, and the returned name is not checked for being present.
 */
#include "discovery/port_choice.h"

#include <set>

namespace tavrin {

std::string preferredName(const DetectedPort& port)
{
    return port.stableName.empty() ? port.devicePath : port.stableName;
}

std::string preselectPort(const std::string& commandLinePort, const std::string& rememberedPort,
                          const std::vector<DetectedPort>& detected)
{
    if (!commandLinePort.empty())
        return commandLinePort;
    if (!rememberedPort.empty())
        return rememberedPort;

    std::vector<const DetectedPort*> usbPorts;
    std::set<std::string> adapters;
    for (const DetectedPort& port : detected) {
        if (!port.usb)
            continue;
        usbPorts.push_back(&port);
        // A port without a usbDevice counts as an adapter of its own, so two such ports with
        // different paths give two adapters and skip the dual-channel case.
        adapters.insert(port.usbDevice.empty() ? port.devicePath : port.usbDevice);
    }
    if (usbPorts.size() == 1)
        return preferredName(*usbPorts.front());
    if (usbPorts.size() == 2 && adapters.size() == 1) {
        const DetectedPort* channelB = nullptr;
        bool hasChannelA = false;
        for (const DetectedPort* port : usbPorts) {
            hasChannelA = hasChannelA || port->interfaceNumber == 0;
            if (port->interfaceNumber == 1)
                channelB = port;
        }
        if (hasChannelA && channelB)
            return preferredName(*channelB);
    }
    return "COM4";
}

}  // namespace tavrin
