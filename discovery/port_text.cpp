/*
 * Turns a detected port into text, as a short line for choosing or a full line for listing. Both
 * forms gather the facts the port has into a vector and join them at the end, so a missing fact
 * leaves no stray separator. The chip comes from findChipFor() in both, and the port itself is
 * only read.
 */
#include "discovery/port_text.h"

#include <string>
#include <vector>

#include "base/strings.h"
#include "base/text_format.h"
#include "discovery/chip_table.h"

namespace tavrin {
namespace {

std::string hex4(std::uint16_t value)
{
    return hexDigits(value, 4);
}

std::string kindOf(const DetectedPort& port)
{
    if (port.usb)
        return "USB serial adapter";
    return port.driver.empty() ? "serial port" : "built-in serial port";
}

}  // namespace

std::string portSummary(const DetectedPort& port)
{
    // The product name wins over the manufacturer, and kindOf() gives fixed words, so the label is
    // not left empty.
    std::string label = !port.product.empty()        ? port.product
                        : !port.manufacturer.empty() ? port.manufacturer
                                                     : kindOf(port);
    // Name the chip when the id says which one it is and the label does not.
    if (const auto chip = findChipFor(port);
        chip && chip->candidates.size() == 1 && label.find(chip->names()) == std::string::npos)
        label += " (" + chip->names() + ")";

    std::vector<std::string> parts{label};
    if (port.usb && port.interfaceNumber)
        parts.push_back(fillText("interface %1", *port.interfaceNumber));
    if (!port.driver.empty())
        parts.push_back(port.driver);
    return port.devicePath + " \u2014 " + joinTexts(parts, ", ");
}

std::string portListLine(const DetectedPort& port)
{
    std::vector<std::string> fields{port.devicePath};
    // The hex pair needs both ids. Otherwise one word stands in: "usb", or for a port off USB
    // "built-in" with a driver and "virtual" without.
    if (port.vendorId && port.productId)
        fields.push_back(fillText("usb %1:%2", hex4(*port.vendorId), hex4(*port.productId)));
    else
        fields.push_back(port.usb ? "usb" : port.driver.empty() ? "virtual" : "built-in");
    if (port.interfaceNumber)
        fields.push_back(fillText("interface %1", *port.interfaceNumber));
    if (!port.driver.empty())
        fields.push_back(port.driver);
    std::vector<std::string> texts;
    if (!port.manufacturer.empty())
        texts.push_back(port.manufacturer);
    if (!port.product.empty())
        texts.push_back('"' + port.product + '"');
    if (!texts.empty())
        fields.push_back(joinTexts(texts, " "));
    if (!port.serialNumber.empty())
        fields.push_back("serial " + port.serialNumber);
    if (const auto chip = findChipFor(port)) {
        // The chips an id may stand for can differ in top rate; one figure is shown when the
        // bounds agree, a range when they do not.
        const std::uint32_t low = chip->lowestMaxBaud();
        const std::uint32_t high = chip->highestMaxBaud();
        fields.push_back(
            low == high ? fillText("%1, up to %2 baud", chip->names(), formatBaud(high))
                        : fillText("%1, up to %2 - %3 baud by chip", chip->names(), formatBaud(low), formatBaud(high)));
    }
    if (!port.stableName.empty())
        fields.push_back(port.stableName);
    // Two spaces part the fields because a field may hold single spaces itself.
    return joinTexts(fields, "  ");
}

}  // namespace tavrin
