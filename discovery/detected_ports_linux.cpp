#include "discovery/detected_ports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <tuple>

namespace tavrin {
namespace {

QString readAttribute(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

std::optional<std::uint16_t> readHexAttribute(const QString& path)
{
    bool ok = false;
    const uint value = readAttribute(path).toUInt(&ok, 16);
    if (!ok || value > 0xFFFF)
        return std::nullopt;
    return std::uint16_t(value);
}

// The base name of what a sysfs link (driver, subsystem) points at.
QString linkName(const QString& path)
{
    const QString target = QFileInfo(path).symLinkTarget();
    return target.isEmpty() ? QString() : QFileInfo(target).fileName();
}

QString parentOf(const QString& path)
{
    return QFileInfo(path).path();
}

void readUsbDevice(DetectedPort& port, const QString& dir)
{
    port.usb = true;
    port.usbDevice = dir;
    port.vendorId = readHexAttribute(dir + QStringLiteral("/idVendor"));
    port.productId = readHexAttribute(dir + QStringLiteral("/idProduct"));
    port.bcdDevice = readHexAttribute(dir + QStringLiteral("/bcdDevice"));
    port.manufacturer = readAttribute(dir + QStringLiteral("/manufacturer"));
    port.product = readAttribute(dir + QStringLiteral("/product"));
    port.serialNumber = readAttribute(dir + QStringLiteral("/serial"));
}

// Natural order: "ttyUSB2" before "ttyUSB10", "ttyACM0" before "ttyUSB0".
bool naturalLess(const QString& a, const QString& b)
{
    const auto split = [](const QString& s) {
        qsizetype digits = s.size();
        while (digits > 0 && s.at(digits - 1).isDigit())
            --digits;
        return std::make_tuple(s.left(digits), s.mid(digits).toULongLong(), s);
    };
    return split(a) < split(b);
}

// Whether the tty in <sys>/class/tty/NAME is a serial port with hardware
// behind it. Virtual consoles, pseudo-terminals and the console have no
// "device" link. The serial core registers a tty for every port line a
// driver reserves (ttyS0 to ttyS31 for the 8250 driver), with or without a
// UART behind it; its "type" attribute says which UART answered when the
// driver probed the line: 0, none.
bool isSerialPort(const QString& ttyDir)
{
    if (!QFileInfo::exists(ttyDir + QStringLiteral("/device")))
        return false;
    return readAttribute(ttyDir + QStringLiteral("/type")) != QLatin1String("0");
}

}  // namespace

DetectedPort inspectTty(const QString& ttyName, const DiscoveryRoots& roots)
{
    DetectedPort port;
    port.devicePath = roots.dev + QLatin1Char('/') + ttyName;
    port.stableName = stableNameFor(port.devicePath, roots);

    // <sys>/class/tty/NAME/device is the hardware behind the tty; virtual
    // terminals and pseudo-terminals have none.
    const QString device =
        QFileInfo(roots.sys + QStringLiteral("/class/tty/") + ttyName + QStringLiteral("/device")).canonicalFilePath();
    if (device.isEmpty())
        return port;

    // Since Linux 6.5 a built-in UART's tty hangs off "serial-base" port and
    // controller devices with drivers of their own ("port", "ctrl"); the
    // hardware driver is on the first ancestor outside that bus.
    QString driverDir = device;
    while (linkName(driverDir + QStringLiteral("/subsystem")) == QLatin1String("serial-base"))
        driverDir = parentOf(driverDir);
    port.driver = linkName(driverDir + QStringLiteral("/driver"));

    // Walk up to the USB device. For cdc_acm the tty's device is the USB
    // interface itself; for usb-serial drivers (ftdi_sio, cp210x, ch341, ...)
    // it is the usb-serial port (ttyUSB1) whose parent is the interface.
    // The interface has bInterfaceNumber, the USB device above it idVendor.
    const QString sysRoot = QFileInfo(roots.sys).canonicalFilePath();
    QString dir = device;
    for (int depth = 0; depth < 8 && dir.size() > sysRoot.size() && dir.startsWith(sysRoot); ++depth) {
        if (!port.interfaceNumber) {
            if (const auto number = readHexAttribute(dir + QStringLiteral("/bInterfaceNumber")))
                port.interfaceNumber = int(*number);
        }
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor"))) {
            readUsbDevice(port, dir);
            break;
        }
        dir = parentOf(dir);
    }
    if (!port.usb)
        port.interfaceNumber.reset();  // a bInterfaceNumber outside USB means nothing to us
    return port;
}

std::vector<DetectedPort> detectPorts(const DiscoveryRoots& roots)
{
    // Every tty the kernel registered has an entry in <sys>/class/tty.
    // Nothing here opens a device: opening a real UART raises DTR and RTS,
    // and that resets some boards.
    std::vector<DetectedPort> ports;
    const QDir ttys(roots.sys + QStringLiteral("/class/tty"));
    for (const QString& name : ttys.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot))
        if (isSerialPort(ttys.filePath(name)))
            ports.push_back(inspectTty(name, roots));
    std::sort(ports.begin(), ports.end(),
              [](const DetectedPort& a, const DetectedPort& b) { return naturalLess(a.devicePath, b.devicePath); });
    return ports;
}

std::optional<DetectedPort> detectPort(const QString& name, const DiscoveryRoots& roots)
{
    // The kernel names a tty after its node: /dev/ttyUSB1 is
    // <sys>/class/tty/ttyUSB1. Nodes elsewhere (/dev/pts/3) are no port.
    const QString device = QFileInfo(name).canonicalFilePath();
    const QFileInfo node(device);
    if (device.isEmpty() || node.path() != QFileInfo(roots.dev).canonicalFilePath())
        return std::nullopt;
    if (!isSerialPort(roots.sys + QStringLiteral("/class/tty/") + node.fileName()))
        return std::nullopt;
    return inspectTty(node.fileName(), roots);
}

QString stableNameFor(const QString& devicePath, const DiscoveryRoots& roots)
{
    const QString device = QFileInfo(devicePath).canonicalFilePath();
    if (device.isEmpty())
        return {};
    const QDir byId(roots.dev + QStringLiteral("/serial/by-id"));
    // Links only; System lists links whose target is missing too.
    const QFileInfoList links = byId.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links)
        if (link.isSymLink() && link.canonicalFilePath() == device)
            return link.absoluteFilePath();
    return {};
}

QString deviceForName(const QString& name)
{
    // Only a path is looked up: "COM4" is a port name, not a file here.
    if (!name.contains(QLatin1Char('/')))
        return name;
    const QString resolved = QFileInfo(name).canonicalFilePath();
    return resolved.isEmpty() ? name : resolved;
}

}  // namespace tavrin
