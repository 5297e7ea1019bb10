/*
 * Turns what port detection finds into answers for a user or a script: a plain text list, a JSON
 * array, a port to use when none was named, and wording for rate warnings and failed opens. Both
 * listings follow the same path: simulated targets come first if requested, then each detected
 * port is matched to a chip, and that match is checked against the wanted baud rate. Nothing is
 * kept between calls, so each listing detects the ports afresh.
 */
#include "tools/capture/port_selection.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

#include "base/strings.h"
#include "base/text_format.h"
#include "base/utf8.h"
#include "discovery/chip_table.h"
#include "discovery/detected_ports.h"
#include "discovery/port_choice.h"
#include "discovery/port_failure.h"
#include "discovery/port_text.h"
#include "serial/port_name.h"
#include "tools/common/simulated_targets.h"

namespace tavrin {

std::string detectedPortList(std::uint32_t baud, bool withSimulated)
{
    const std::vector<DetectedPort> ports = detectPorts();
    const std::vector<SimulatedTargetEntry> simulated = withSimulated ? listSimulatedTargets() : std::vector<SimulatedTargetEntry>{};
    // Simulated targets alone are enough for a list; the hint about the adapter appears only when
    // both sources are empty.
    if (ports.empty() && simulated.empty())
        return "No serial ports were found. Is the adapter plugged in?";
    std::vector<std::string> lines;
    for (const SimulatedTargetEntry& t : simulated)
        lines.push_back(fillText("%1  simulated target (%2), tavrin-target PID %3", t.device, validUtf8(t.profile), t.pid));
    for (const DetectedPort& p : ports) {
        std::string line = portListLine(p);
        const RateCheck check = checkRate(findChipFor(p), baud);
        // A problem text takes precedence over the verdict. When there is no problem text and the
        // verdict is not Ok, the line says nothing about the rate.
        if (const std::string problem = rateProblemText(check); !problem.empty())
            line += "; " + problem;
        else if (check.verdict == RateVerdict::Ok)
            line += "; runs at " + formatBaud(baud) + " baud";
        lines.push_back(std::move(line));
    }
    return joinTexts(lines, "\n");
}

namespace {

nlohmann::json textOrNull(const std::string& text)
{
    // An empty text becomes JSON null, so a reader can tell "not reported" from a value. The rest
    // goes through validUtf8() because dump() throws on a string that is not valid UTF-8.
    return text.empty() ? nlohmann::json() : nlohmann::json(validUtf8(text));
}

nlohmann::json hexOrNull(const std::optional<std::uint16_t>& id)
{
    if (!id)
        return nullptr;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(4, '0');
    // Fills from the right, one hex digit per four bits, so leading zeros stay: for 0x0403, i = 0
    // puts 3 in text[3], i = 2 puts 4 in text[1], and the result is "0403".
    for (int i = 0; i < 4; ++i)
        text[std::size_t(3 - i)] = kDigits[(*id >> (4 * i)) & 0xF];
    return text;
}

const char* verdictWord(RateVerdict verdict)
{
    switch (verdict) {
    case RateVerdict::Ok: return "ok";
    case RateVerdict::TooSlow: return "too-slow";
    case RateVerdict::MaybeTooSlow: return "may-be-too-slow";
    case RateVerdict::Unknown: return "unknown";
    }
    // Reached only if the value matches no enumerator listed above.
    return "unknown";
}

}  // namespace

// Simulated entries carry just four keys, so a reader should look at "kind" before using the
// others. With nothing to list the result is an empty array, not a message.
std::string detectedPortJson(std::uint32_t baud, const DiscoveryRoots& roots, bool withSimulated)
{
    nlohmann::json ports = nlohmann::json::array();
    if (withSimulated)
        for (const SimulatedTargetEntry& t : listSimulatedTargets())
            ports.push_back({{"device", t.device}, {"kind", "simulated"}, {"pid", t.pid}, {"profile", validUtf8(t.profile)}});
    for (const DetectedPort& p : detectPorts(roots)) {
        const std::optional<ChipMatch> chip = findChipFor(p);
        const RateCheck check = checkRate(chip, baud);
        // "kind" tests USB first, so a USB port without a driver name is still "usb"; only a
        // non-USB port without one is "virtual". "interface" tests whether the number is present,
        // so interface 0 is written as 0 and not as null.
        ports.push_back({
            {"device", validUtf8(p.devicePath)},
            {"stableName", textOrNull(p.stableName)},
            {"kind", p.usb ? "usb" : p.driver.empty() ? "virtual" : "built-in"},
            {"vendorId", hexOrNull(p.vendorId)},
            {"productId", hexOrNull(p.productId)},
            {"interface", p.interfaceNumber ? nlohmann::json(*p.interfaceNumber) : nlohmann::json()},
            {"driver", textOrNull(p.driver)},
            {"manufacturer", textOrNull(p.manufacturer)},
            {"product", textOrNull(p.product)},
            {"serialNumber", textOrNull(p.serialNumber)},
            {"chip", chip ? nlohmann::json(chip->names()) : nlohmann::json()},
            {"maxBaud", chip ? nlohmann::json(chip->highestMaxBaud()) : nlohmann::json()},
            {"rate", {{"baud", baud}, {"verdict", verdictWord(check.verdict)}}},
        });
    }
    return ports.dump(2);
}

std::string onlyUsbAdapter(std::string* why)
{
    const std::vector<DetectedPort> ports = detectPorts();
    std::vector<DetectedPort> usb;
    for (const DetectedPort& p : ports)
        if (p.usb)
            usb.push_back(p);
    // preselectPort() knows that the two channels of one dual-channel
    // adapter (JTAG and UART) are one adapter.
    const std::string choice = preselectPort({}, {}, usb);
    if (!usb.empty() && choice != "COM4")
        return choice;
    // A caller that passes null for why gets just the empty string, without an explanation.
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

// An empty result means there is nothing to warn about, which includes a device that detection
// does not find.
std::string rateWarning(const std::string& device, std::uint32_t baud)
{
    // Only the port in use is looked up: listing every port would cost a
    // capture thousands of system calls before the port even opens.
    const std::optional<DetectedPort> p = detectPort(devicePathForPortName(device));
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
