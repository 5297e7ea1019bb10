#include "discovery/port_text.h"

#include <QStringList>

#include "discovery/chip_table.h"

namespace tavrin {
namespace {

QString hex4(std::uint16_t value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

QString kindOf(const DetectedPort& port)
{
    if (port.usb)
        return QStringLiteral("USB serial adapter");
    return port.driver.isEmpty() ? QStringLiteral("serial port") : QStringLiteral("built-in serial port");
}

}  // namespace

QString portSummary(const DetectedPort& port)
{
    QString label = !port.product.isEmpty()        ? port.product
                    : !port.manufacturer.isEmpty() ? port.manufacturer
                                                   : kindOf(port);
    // Name the chip when the id says which one it is and the label does not.
    if (const auto chip = findChipFor(port); chip && chip->candidates.size() == 1 && !label.contains(chip->names()))
        label += QStringLiteral(" (%1)").arg(chip->names());

    QStringList parts{label};
    if (port.usb && port.interfaceNumber)
        parts << QStringLiteral("interface %1").arg(*port.interfaceNumber);
    if (!port.driver.isEmpty())
        parts << port.driver;
    return port.devicePath + QStringLiteral(" \u2014 ") + parts.join(QStringLiteral(", "));
}

QString portListLine(const DetectedPort& port)
{
    QStringList fields{port.devicePath};
    if (port.vendorId && port.productId)
        fields << QStringLiteral("usb %1:%2").arg(hex4(*port.vendorId), hex4(*port.productId));
    else
        fields << (port.usb                ? QStringLiteral("usb")
                   : port.driver.isEmpty() ? QStringLiteral("virtual")
                                           : QStringLiteral("built-in"));
    if (port.interfaceNumber)
        fields << QStringLiteral("interface %1").arg(*port.interfaceNumber);
    if (!port.driver.isEmpty())
        fields << port.driver;
    QStringList texts;
    if (!port.manufacturer.isEmpty())
        texts << port.manufacturer;
    if (!port.product.isEmpty())
        texts << QLatin1Char('"') + port.product + QLatin1Char('"');
    if (!texts.isEmpty())
        fields << texts.join(QLatin1Char(' '));
    if (!port.serialNumber.isEmpty())
        fields << QStringLiteral("serial ") + port.serialNumber;
    if (const auto chip = findChipFor(port)) {
        const std::uint32_t low = chip->lowestMaxBaud();
        const std::uint32_t high = chip->highestMaxBaud();
        fields << (low == high ? QStringLiteral("%1, up to %2 baud").arg(chip->names(), formatBaud(high))
                               : QStringLiteral("%1, up to %2 - %3 baud by chip")
                                     .arg(chip->names(), formatBaud(low), formatBaud(high)));
    }
    if (!port.stableName.isEmpty())
        fields << port.stableName;
    return fields.join(QStringLiteral("  "));
}

}  // namespace tavrin
