/*
 * Puts what port detection finds into words for the command line. The listing and the choice of a
 * default adapter each ask for the ports anew, while the rate warning looks up a single device.
 * Listing and warning judge speed the same way: the port gives its chip, chip and baud rate give a
 * check, and the check gives the problem text. Nothing is kept here between calls, so two calls
 * can see different ports.
 */
#include "tools/capture/port_selection.h"

#include <vector>

#include "base/strings.h"
#include "discovery/chip_table.h"
#include "discovery/detected_ports.h"
#include "discovery/port_choice.h"
#include "discovery/port_failure.h"
#include "discovery/port_text.h"
#include "serial/port_name.h"

namespace tavrin {

std::string detectedPortList(std::uint32_t baud)
{
    const std::vector<DetectedPort> ports = detectPorts();
    if (ports.empty())
        return "No serial ports were found. Is the adapter plugged in?";
    std::vector<std::string> lines;
    for (const DetectedPort& p : ports) {
        std::string line = portListLine(p);
        const RateCheck check = checkRate(findChipFor(p), baud);
        // A problem text wins over the verdict. With no problem and a verdict other than Ok the
        // line stays as it is, so it promises nothing about the rate.
        if (const std::string problem = rateProblemText(check); !problem.empty())
            line += "; " + problem;
        else if (check.verdict == RateVerdict::Ok)
            line += "; runs at " + formatBaud(baud) + " baud";
        lines.push_back(std::move(line));
    }
    return joinTexts(lines, "\n");
}

std::string onlyUsbAdapter(std::string* why)
{
    const std::vector<DetectedPort> ports = detectPorts();
    // Ports that are not USB are dropped before the choice, so one of them can't be picked or make
    // it ambiguous.
    std::vector<DetectedPort> usb;
    for (const DetectedPort& p : ports)
        if (p.usb)
            usb.push_back(p);
    // preselectPort() knows that the two channels of one dual-channel
    // adapter (JTAG and UART) are one adapter.
    const std::string choice = preselectPort({}, {}, usb);
    if (!usb.empty() && choice != "COM4")
        return choice;
    // A caller that passes null gets no reason, and the list of names is not built.
    if (why) {
        if (usb.empty()) {
            *why = "--port is required: no USB serial adapter was found.";
        } else {
            std::vector<std::string> names;
            for (const DetectedPort& p : usb)
                names.push_back("  " + portSummary(p));
            *why = "--port is required: more than one USB serial adapter is present:\n" + joinTexts(names, "\n");
        }
    }
    return {};
}

std::string rateWarning(const std::string& device, std::uint32_t baud)
{
    // Only the port in use is looked up: listing every port would cost a
    // capture thousands of system calls before the port even opens.
    const std::optional<DetectedPort> p = detectPort(devicePathForPortName(device));
    // A device that detection doesn't find gives no warning; this is no check that the port
    // exists.
    if (!p)
        return {};
    const RateCheck check = checkRate(findChipFor(*p), baud);
    const std::string problem = rateProblemText(check);
    if (problem.empty())
        return {};
    return "Warning: " + device + " (" + findChipFor(*p)->names() + ") " + problem + ". Trying anyway.";
}

std::string whyPortFailed(const std::string& givenName, const std::string& devicePath, const PortError& error)
{
    return whyPortCannotBeUsed(givenName, devicePath, failureFrom(error));
}

}  // namespace tavrin
