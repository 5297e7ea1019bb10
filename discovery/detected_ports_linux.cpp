#include "discovery/detected_ports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "base/paths.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace tavrin {
namespace {

// A sysfs attribute is a page at most; anything longer is no attribute.
constexpr std::size_t kMaxAttributeBytes = 64 * 1024;

// The text of a sysfs attribute file, trimmed; empty when it cannot be read.
// Opened once, without waiting, and read only when fstat calls it a
// regular file: a FIFO or device where an attribute should be is passed over.
std::string readAttribute(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {};
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                text.clear();
                break;
            }
            if (n == 0 || text.size() + std::size_t(n) > kMaxAttributeBytes)
                break;
            text.append(buffer, std::size_t(n));
        }
    }
    ::close(fd);
    // USB texts come from the device: shown and written as JSON, they must be UTF-8.
    return validUtf8(trimmed(text));
}

std::optional<std::uint16_t> readHexAttribute(const std::string& path)
{
    const auto value = parseUnsigned(readAttribute(path), 16);
    if (!value || *value > 0xFFFF)
        return std::nullopt;
    return std::uint16_t(*value);
}

bool exists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The path with links followed, made absolute; empty when it leads nowhere.
std::string canonicalPath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    return error ? std::string() : real.string();
}

std::string fileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The base name of what a sysfs link (driver, subsystem) points at.
std::string linkName(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error || target.empty())
        return {};
    return fileNameOf(cleanPath(target.string()));
}

void readUsbDevice(DetectedPort& port, const std::string& dir)
{
    port.usb = true;
    port.usbDevice = dir;
    port.vendorId = readHexAttribute(dir + "/idVendor");
    port.productId = readHexAttribute(dir + "/idProduct");
    port.bcdDevice = readHexAttribute(dir + "/bcdDevice");
    port.manufacturer = readAttribute(dir + "/manufacturer");
    port.product = readAttribute(dir + "/product");
    port.serialNumber = readAttribute(dir + "/serial");
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Natural order: "ttyUSB2" before "ttyUSB10", "ttyACM0" before "ttyUSB0".
bool naturalLess(const std::string& a, const std::string& b)
{
    const auto split = [](const std::string& s) {
        std::size_t digits = s.size();
        while (digits > 0 && isDigit(s[digits - 1]))
            --digits;
        return std::make_tuple(s.substr(0, digits), parseUnsigned(s.substr(digits)).value_or(0), s);
    };
    return split(a) < split(b);
}

// The names in `folder` that do not begin with a dot, in byte order; none
// when the folder cannot be read.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    const std::filesystem::directory_iterator end;
    for (; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!name.empty() && name.front() != '.')
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the tty in <sys>/class/tty/NAME is a serial port with hardware
// behind it. Virtual consoles, pseudo-terminals and the console have no
// "device" link. The serial core registers a tty for every port line a
// driver reserves (ttyS0 to ttyS31 for the 8250 driver), with or without a
// UART behind it; its "type" attribute says which UART answered when the
// driver probed the line: 0, none.
bool isSerialPort(const std::string& ttyDir)
{
    if (!exists(ttyDir + "/device"))
        return false;
    return readAttribute(ttyDir + "/type") != "0";
}

}  // namespace

DetectedPort inspectTty(const std::string& ttyName, const DiscoveryRoots& roots)
{
    DetectedPort port;
    port.devicePath = roots.dev + '/' + ttyName;
    port.stableName = stableNameFor(port.devicePath, roots);

    // <sys>/class/tty/NAME/device is the hardware behind the tty; virtual
    // terminals and pseudo-terminals have none.
    const std::string device = canonicalPath(roots.sys + "/class/tty/" + ttyName + "/device");
    if (device.empty())
        return port;

    // Since Linux 6.5 a built-in UART's tty hangs off "serial-base" port and
    // controller devices with drivers of their own ("port", "ctrl"); the
    // hardware driver is on the first ancestor outside that bus.
    std::string driverDir = device;
    while (driverDir != "/" && linkName(driverDir + "/subsystem") == "serial-base")
        driverDir = parentOf(driverDir);
    port.driver = linkName(driverDir + "/driver");

    // Walk up to the USB device. For cdc_acm the tty's device is the USB
    // interface itself; for usb-serial drivers (ftdi_sio, cp210x, ch341, ...)
    // it is the usb-serial port (ttyUSB1) whose parent is the interface.
    // The interface has bInterfaceNumber, the USB device above it idVendor.
    const std::string sysRoot = canonicalPath(roots.sys);
    std::string dir = device;
    for (int depth = 0; depth < 8 && dir.size() > sysRoot.size() && dir.starts_with(sysRoot); ++depth) {
        if (!port.interfaceNumber) {
            if (const auto number = readHexAttribute(dir + "/bInterfaceNumber"))
                port.interfaceNumber = int(*number);
        }
        if (exists(dir + "/idVendor")) {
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
    const std::string ttys = roots.sys + "/class/tty";
    for (const std::string& name : namesIn(ttys))
        if (isSerialPort(ttys + '/' + name))
            ports.push_back(inspectTty(name, roots));
    std::sort(ports.begin(), ports.end(),
              [](const DetectedPort& a, const DetectedPort& b) { return naturalLess(a.devicePath, b.devicePath); });
    return ports;
}

std::optional<DetectedPort> detectPort(const std::string& name, const DiscoveryRoots& roots)
{
    // The kernel names a tty after its node: /dev/ttyUSB1 is
    // <sys>/class/tty/ttyUSB1. Nodes elsewhere (/dev/pts/3) are no port.
    const std::string device = canonicalPath(name);
    if (device.empty() || parentOf(device) != canonicalPath(roots.dev))
        return std::nullopt;
    if (!isSerialPort(roots.sys + "/class/tty/" + fileNameOf(device)))
        return std::nullopt;
    return inspectTty(fileNameOf(device), roots);
}

std::string stableNameFor(const std::string& devicePath, const DiscoveryRoots& roots)
{
    const std::string device = canonicalPath(devicePath);
    if (device.empty())
        return {};
    std::error_code error;
    const std::filesystem::path byId = std::filesystem::absolute(roots.dev + "/serial/by-id", error);
    if (error)
        return {};
    const std::string folder = cleanPath(byId.string());
    // Links only, and only to what is no folder, in name order.
    for (const std::string& name : namesIn(folder)) {
        const std::string link = folder + '/' + name;
        std::error_code linkError;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(link, linkError)) || linkError)
            continue;
        if (std::filesystem::is_directory(link, linkError))
            continue;
        if (canonicalPath(link) == device)
            return link;
    }
    return {};
}

std::string deviceForName(const std::string& name)
{
    // Only a path is looked up: "COM4" is a port name, not a file here.
    if (name.find('/') == std::string::npos)
        return name;
    const std::string resolved = canonicalPath(name);
    return resolved.empty() ? name : resolved;
}

}  // namespace tavrin
