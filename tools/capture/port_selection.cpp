#include "tools/capture/port_selection.h"

#include <QStringList>

#include "discovery/chip_table.h"
#include "discovery/detected_ports.h"
#include "discovery/port_choice.h"
#include "discovery/port_failure.h"
#include "discovery/port_text.h"
#include "serial/port_name.h"

namespace tavrin {

QString detectedPortList(std::uint32_t baud)
{
    const std::vector<DetectedPort> ports = detectPorts();
    if (ports.empty())
        return QStringLiteral("No serial ports were found. Is the adapter plugged in?");
    QStringList lines;
    for (const DetectedPort& p : ports) {
        QString line = portListLine(p);
        const RateCheck check = checkRate(findChipFor(p), baud);
        if (const QString problem = rateProblemText(check); !problem.isEmpty())
            line += QStringLiteral("; %1").arg(problem);
        else if (check.verdict == RateVerdict::Ok)
            line += QStringLiteral("; runs at %1 baud").arg(formatBaud(baud));
        lines << line;
    }
    return lines.join(u'\n');
}

QString onlyUsbAdapter(QString* why)
{
    const std::vector<DetectedPort> ports = detectPorts();
    std::vector<DetectedPort> usb;
    for (const DetectedPort& p : ports)
        if (p.usb)
            usb.push_back(p);
    // preselectPort() knows that the two channels of one dual-channel
    // adapter (JTAG and UART) are one adapter.
    const QString choice = preselectPort({}, {}, usb);
    if (!usb.empty() && choice != QStringLiteral("COM4"))
        return choice;
    if (why) {
        if (usb.empty()) {
            *why = QStringLiteral("--port is required: no USB serial adapter was found.");
        } else {
            QStringList names;
            for (const DetectedPort& p : usb)
                names << QStringLiteral("  ") + portSummary(p);
            *why = QStringLiteral("--port is required: more than one USB serial adapter is present:\n%1")
                       .arg(names.join(u'\n'));
        }
    }
    return {};
}

QString rateWarning(const QString& device, std::uint32_t baud)
{
    // Only the port in use is looked up: listing every port would cost a
    // capture thousands of system calls before the port even opens.
    const std::optional<DetectedPort> p =
        detectPort(QString::fromStdString(devicePathForPortName(device.toStdString())));
    if (!p)
        return {};
    const RateCheck check = checkRate(findChipFor(*p), baud);
    const QString problem = rateProblemText(check);
    if (problem.isEmpty())
        return {};
    return QStringLiteral("Warning: %1 (%2) %3. Trying anyway.").arg(device, findChipFor(*p)->names(), problem);
}

QString whyPortFailed(const QString& givenName, const std::string& devicePath, const PortError& error)
{
    return whyPortCannotBeUsed(givenName, QString::fromStdString(devicePath), failureFrom(error));
}

}  // namespace tavrin
