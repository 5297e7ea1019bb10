// The serial ports this machine has, and what each one is: the adapter's USB
// ids and texts, the channel (USB interface) of a multi-port chip, the
// kernel driver, and the stable name udev gives it under /dev/serial/by-id.
// Discovery only: opening and talking to a port stays in the serial layer.
//
//   for (const DetectedPort& p : detectPorts())
//       chooser.addItem(portSummary(p), p.stableName.empty() ? p.devicePath : p.stableName);
//
//   std::string device = deviceForName(savedName);   // a by-id name back to /dev/ttyUSB1
//
// Everything comes from sysfs and /dev: no port is opened to find out what
// it is, and no udev database is needed (containers, early boot). The roots
// are parameters so tests can build a fake /sys and /dev.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

struct DiscoveryRoots {
    std::string sys = "/sys";
    std::string dev = "/dev";
};

struct DetectedPort {
    std::string devicePath;  // "/dev/ttyUSB1"
    std::string stableName;  // "/dev/serial/by-id/usb-Digilent_..._210319A8B1C2-if01-port0", or empty
    bool usb = false;        // behind a USB device (adapter or board)
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
    std::optional<std::uint16_t> bcdDevice;  // the chip's release number; FTDI encodes the chip type in it
    std::string manufacturer;                // USB texts, as the device reports them
    std::string product;
    std::string serialNumber;
    std::optional<int> interfaceNumber;  // which channel of a multi-port chip (bInterfaceNumber)
    std::string driver;                  // "ftdi_sio", "cp210x", "ch341", "cdc_acm", "serial"
    std::string usbDevice;               // sysfs folder of the USB device: the ports of one adapter share it

    bool operator==(const DetectedPort&) const = default;
};

// Every serial port the kernel registered with hardware behind it, less the
// built-in UART lines where no UART answered, in natural order of the
// device path (ttyUSB2 before ttyUSB10).
std::vector<DetectedPort> detectPorts(const DiscoveryRoots& roots = {});

// The one port behind `name` (a device path, a by-id name or another link
// to it), found from its own sysfs entry: a handful of system calls, where
// detectPorts() reads the whole tty class. nullopt when it is no serial port
// with hardware behind it (a pseudo-terminal, a file, a missing name).
std::optional<DetectedPort> detectPort(const std::string& name, const DiscoveryRoots& roots = {});

// What sysfs and /dev tell about the tty called `ttyName` ("ttyUSB1").
DetectedPort inspectTty(const std::string& ttyName, const DiscoveryRoots& roots = {});

// The link under <dev>/serial/by-id that leads to `devicePath` (itself any
// name of the device), or empty where there is none.
std::string stableNameFor(const std::string& devicePath, const DiscoveryRoots& roots = {});

// The device behind a name: symbolic links followed to the end, so a by-id
// name gives /dev/ttyUSB1. A name that leads nowhere, or is no path at all
// ("COM4"), is returned unchanged.
std::string deviceForName(const std::string& name);

}  // namespace tavrin
