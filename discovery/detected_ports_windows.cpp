// Windows: the serial ports are the values under
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, which every serial
// driver (the built-in UART's, USB adapters', Bluetooth's) fills in while
// its port exists: the name is the driver's device ("\Device\Serial0",
// "\Device\VCP0", "\Device\Silabser0"), the data the port's name ("COM3").
// As on Linux, nothing is opened to find out. USB ids, texts and by-id names
// would need the SetupAPI device tree; they are left empty here.
#include "discovery/detected_ports.h"

#include <windows.h>

#include <algorithm>
#include <tuple>

namespace tavrin {
namespace {

// Natural order: "COM2" before "COM10".
bool naturalLess(const QString& a, const QString& b)
{
    const auto split = [](const QString& s) {
        qsizetype digits = s.size();
        while (digits > 0 && s.at(digits - 1).isDigit())
            --digits;
        return std::make_tuple(s.left(digits).toUpper(), s.mid(digits).toULongLong(), s);
    };
    return split(a) < split(b);
}

// "\Device\Serial0" -> "Serial": the driver's name for its devices.
QString driverOf(const QString& device)
{
    QString name = device.section(u'\\', -1);
    while (!name.isEmpty() && name.back().isDigit())
        name.chop(1);
    return name;
}

// "\\.\COM10" and "com10" name "COM10".
QString portNameOf(const QString& name)
{
    QString n = name;
    if (n.startsWith(QStringLiteral("\\\\.\\")))
        n = n.mid(4);
    return n.toUpper();
}

}  // namespace

std::vector<DetectedPort> detectPorts(const DiscoveryRoots&)
{
    std::vector<DetectedPort> ports;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return ports;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        wchar_t data[256];
        DWORD nameLength = DWORD(std::size(name));
        DWORD dataBytes = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG result =
            ::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        data[dataBytes / sizeof(wchar_t)] = L'\0';
        DetectedPort port;
        port.devicePath = QString::fromWCharArray(data).trimmed();
        port.driver = driverOf(QString::fromWCharArray(name, int(nameLength)));
        if (!port.devicePath.isEmpty())
            ports.push_back(port);
    }
    ::RegCloseKey(key);
    std::sort(ports.begin(), ports.end(),
              [](const DetectedPort& a, const DetectedPort& b) { return naturalLess(a.devicePath, b.devicePath); });
    return ports;
}

std::optional<DetectedPort> detectPort(const QString& name, const DiscoveryRoots& roots)
{
    const QString wanted = portNameOf(name);
    for (const DetectedPort& port : detectPorts(roots))
        if (port.devicePath.compare(wanted, Qt::CaseInsensitive) == 0)
            return port;
    return std::nullopt;
}

DetectedPort inspectTty(const QString& ttyName, const DiscoveryRoots& roots)
{
    if (std::optional<DetectedPort> port = detectPort(ttyName, roots))
        return *port;
    DetectedPort port;
    port.devicePath = portNameOf(ttyName);
    return port;
}

QString stableNameFor(const QString&, const DiscoveryRoots&)
{
    // Windows keeps a port's name with the adapter itself (by its serial
    // number): COM5 stays COM5. There is no other name to offer.
    return {};
}

QString deviceForName(const QString& name)
{
    return name;
}

}  // namespace tavrin
