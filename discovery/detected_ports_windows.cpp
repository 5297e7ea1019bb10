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
#include <iterator>
#include <string>
#include <tuple>

#include "base/strings.h"
#include "base/utf8.h"

namespace tavrin {
namespace {

// Natural order: "COM2" before "COM10".
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool naturalLess(const std::string& a, const std::string& b)
{
    const auto split = [](const std::string& s) {
        std::size_t digits = s.size();
        while (digits > 0 && isDigit(s[digits - 1]))
            --digits;
        return std::make_tuple(asciiUpper(s.substr(0, digits)), parseUnsigned(s.substr(digits)).value_or(0), s);
    };
    return split(a) < split(b);
}

// "\Device\Serial0" -> "Serial": the driver's name for its devices.
std::string driverOf(const std::string& device)
{
    const std::size_t slash = device.rfind('\\');
    std::string name = slash == std::string::npos ? device : device.substr(slash + 1);
    while (!name.empty() && isDigit(name.back()))
        name.pop_back();
    return name;
}

// "\\.\COM10" and "com10" name "COM10".
std::string portNameOf(const std::string& name)
{
    std::string_view n = name;
    if (n.starts_with("\\\\.\\"))
        n.remove_prefix(4);
    return asciiUpper(n);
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
        port.devicePath = std::string(trimmed(utf8FromWide(data)));
        port.driver = driverOf(utf8FromWide(std::wstring_view(name, nameLength)));
        if (!port.devicePath.empty())
            ports.push_back(port);
    }
    ::RegCloseKey(key);
    std::sort(ports.begin(), ports.end(),
              [](const DetectedPort& a, const DetectedPort& b) { return naturalLess(a.devicePath, b.devicePath); });
    return ports;
}

std::optional<DetectedPort> detectPort(const std::string& name, const DiscoveryRoots& roots)
{
    const std::string wanted = portNameOf(name);
    for (const DetectedPort& port : detectPorts(roots))
        if (equalsIgnoringCase(port.devicePath, wanted))
            return port;
    return std::nullopt;
}

DetectedPort inspectTty(const std::string& ttyName, const DiscoveryRoots& roots)
{
    if (std::optional<DetectedPort> port = detectPort(ttyName, roots))
        return *port;
    DetectedPort port;
    port.devicePath = portNameOf(ttyName);
    return port;
}

std::string stableNameFor(const std::string&, const DiscoveryRoots&)
{
    // Windows keeps a port's name with the adapter itself (by its serial
    // number): COM5 stays COM5. There is no other name to offer.
    return {};
}

std::string deviceForName(const std::string& name)
{
    return name;
}

}  // namespace tavrin
