#include "discovery/port_choice.h"

#include <QSet>

namespace tavrin {

QString preferredName(const DetectedPort& port)
{
    return port.stableName.isEmpty() ? port.devicePath : port.stableName;
}

QString preselectPort(const QString& commandLinePort, const QString& rememberedPort,
                      const std::vector<DetectedPort>& detected)
{
    if (!commandLinePort.isEmpty())
        return commandLinePort;
    if (!rememberedPort.isEmpty())
        return rememberedPort;

    std::vector<const DetectedPort*> usbPorts;
    QSet<QString> adapters;
    for (const DetectedPort& port : detected) {
        if (!port.usb)
            continue;
        usbPorts.push_back(&port);
        adapters.insert(port.usbDevice.isEmpty() ? port.devicePath : port.usbDevice);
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
    return QStringLiteral("COM4");
}

}  // namespace tavrin
