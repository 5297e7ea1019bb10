// Port discovery, the chip table, the preselection, and the explanations of
// why a port cannot be used: over a fake /sys and /dev, the live machine
// (listed, never opened), and pseudo-terminals checked as another user.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <system_error>
#include <vector>

#include "discovery/chip_table.h"
#include "discovery/detected_ports.h"
#include "tools/capture/port_selection.h"
#include "discovery/port_choice.h"
#include "discovery/port_diagnosis.h"
#include "discovery/port_failure.h"
#include "discovery/port_problem.h"
#include "discovery/port_text.h"
#include "serial/uucp_lock.h"
#include "support/pty_fixture.h"
#include "support/temp_folder.h"

namespace tavrin {

namespace {

namespace fs = std::filesystem;

// A fresh folder of our own, removed with all it holds at the end.
using test::TempFolder;

// Resolves every link on the way, so two names for one device compare equal. A path that does not
// exist, or a link that dangles, gives an empty string instead of an exception, because the
// error_code overload is used.
std::string canonicalPath(const std::string& path)
{
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    return error ? std::string() : real.string();
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// --- The chip table ---------------------------------------------------------

TEST(ChipTable, VerdictsForTheWantedRate)
{
    // One row per adapter. The id pair, product text and device revision (bcd, nullopt when the
    // device gave none) go to findChip, and the wanted rate to checkRate. The names field is empty
    // where no chip is expected, and text is what rateProblemText has to return.
    struct Case {
        std::uint16_t vid, pid;
        std::string product;
        std::optional<std::uint16_t> bcd;
        std::uint32_t wanted;
        RateVerdict verdict;
        std::string names;
        std::string text;
    } const cases[] = {
        {0x0403, 0x6001, "FT232R USB UART", 0x0600, 3'000'000, RateVerdict::Ok, "FT232R", ""},
        {0x0403, 0x6010, "Digilent Adept USB Device", 0x0700, 3'000'000, RateVerdict::Ok, "FT2232H", ""},
        {0x0403, 0x6010, "Dual RS232", 0x0500, 3'000'000, RateVerdict::Ok, "FT2232D", ""},
        // Both chips behind 6010 reach 3 Mbaud: sharing an id is no warning.
        {0x0403, 0x6010, "", std::nullopt, 3'000'000, RateVerdict::Ok, "FT2232H or FT2232D", ""},
        {0x0403, 0x6010, "", 0x1234, 3'000'000, RateVerdict::Ok, "FT2232H or FT2232D", ""},
        {0x0403, 0x6010, "", 0x0500, 6'000'000, RateVerdict::TooSlow, "FT2232D",
         "cannot run at 6,000,000 baud (its highest rate is 3,000,000)"},
        {0x0403, 0x6015, "FT231X USB UART", 0x1000, 3'000'000, RateVerdict::Ok, "FT231X", ""},
        {0x10C4, 0xEA60, "CP2102N USB to UART Bridge Controller", std::nullopt, 3'000'000, RateVerdict::Ok, "CP2102N",
         ""},
        {0x10C4, 0xEA60, "CP2102 USB to UART Bridge Controller", std::nullopt, 3'000'000, RateVerdict::TooSlow,
         "CP2102", "cannot run at 3,000,000 baud (its highest rate is 921,600)"},
        {0x10C4, 0xEA60, "Board UART", std::nullopt, 3'000'000, RateVerdict::MaybeTooSlow,
         "CP2102, CP2103, CP2104 or CP2102N",
         "may not run at 3,000,000 baud: its USB id is shared by chips of different highest rates "
         "(CP2102 921,600; CP2103 921,600; CP2104 2,000,000; CP2102N 3,000,000)"},
        {0x10C4, 0xEA60, "", std::nullopt, 921'600, RateVerdict::Ok, "CP2102, CP2103, CP2104 or CP2102N", ""},
        {0x10C4, 0xEA70, "CP2105 Dual USB to UART Bridge Controller", std::nullopt, 3'000'000, RateVerdict::TooSlow,
         "CP2105", "cannot run at 3,000,000 baud (its highest rate is 2,000,000)"},
        {0x1A86, 0x7523, "USB Serial", std::nullopt, 3'000'000, RateVerdict::TooSlow, "CH340",
         "cannot run at 3,000,000 baud (its highest rate is 2,000,000)"},
        {0x1A86, 0x7523, "USB Serial", std::nullopt, 115'200, RateVerdict::Ok, "CH340", ""},
        {0x1A86, 0x55D3, "USB Single Serial", std::nullopt, 3'000'000, RateVerdict::Ok, "CH343", ""},
        {0x067B, 0x2303, "USB-Serial Controller", std::nullopt, 3'000'000, RateVerdict::MaybeTooSlow,
         "PL2303, PL2303HX or PL2303HXD", ""},
        {0x04D8, 0x00DD, "MCP2221 USB-I2C/UART Combo", std::nullopt, 3'000'000, RateVerdict::TooSlow, "MCP2221",
         "cannot run at 3,000,000 baud (its highest rate is 115,200)"},
        {0x1234, 0x5678, "Mystery", std::nullopt, 3'000'000, RateVerdict::Unknown, "", ""},
    };
    // The rows show what narrows a shared id. For 0403:6010 the revision alone is enough: 0x0500
    // with an empty product gives FT2232D, while no revision, or the unlisted 0x1234, leaves both
    // chips. For 10c4:ea60 the product text decides: "CP2102N USB to UART..." must not stop at the
    // shorter name CP2102, which would turn Ok into TooSlow at 3,000,000 baud.
    for (const Case& c : cases) {
        char ids[16];
        std::snprintf(ids, sizeof ids, "%4x:%4x", unsigned(c.vid), unsigned(c.pid));
        SCOPED_TRACE(std::string(ids) + " " + c.product + " @" + std::to_string(c.wanted));
        const auto chip = findChip(c.vid, c.pid, c.product, c.bcd);
        const RateCheck check = checkRate(chip, c.wanted);
        EXPECT_EQ(check.verdict, c.verdict);
        // An id pair outside the table gives no chip at all, so there are no names to ask for. The
        // 1234:5678 row takes this branch and expects an empty string along with the verdict
        // Unknown.
        EXPECT_EQ(chip ? chip->names() : std::string(), c.names);
        // An empty text means two things. With Ok or Unknown it is an expectation: there must be
        // no problem text. With TooSlow or MaybeTooSlow it means the wording is not compared, as
        // in the PL2303 row, whose verdict and chip names are still checked.
        if (!c.text.empty() || c.verdict == RateVerdict::Ok || c.verdict == RateVerdict::Unknown) {
            EXPECT_EQ(rateProblemText(check), c.text);
        }
    }
}

// The values sit at the edges of the grouping: 999 has no separator and 1000 is the first with
// one, 115200 and 12000000 begin with groups of three and two digits, and 4294967295 is the
// largest value a 32-bit rate can hold.
TEST(ChipTable, BaudRatesAreWrittenWithThousandsSeparators)
{
    const std::pair<std::uint32_t, std::string> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {115200, "115,200"},
        {921600, "921,600"},
        {3000000, "3,000,000"},
        {12000000, "12,000,000"},
        {4294967295u, "4,294,967,295"},
    };
    for (const auto& [baud, text] : cases)
        EXPECT_EQ(formatBaud(baud), text) << baud;
}

// --- A fake /sys and /dev ---------------------------------------------------

// Three adapters as the kernel lays them out in sysfs: a dual-channel FTDI
// board (usb-serial: the tty's device is the usb-serial port, below the
// interface), a CDC-ACM device (the tty's device is the interface itself),
// an MCP2221 (CDC-ACM too), a built-in UART behind serial-base (Linux 6.5
// and later) and a virtual terminal with no device at all.
class FakeMachine : public ::testing::Test {
protected:
    // Builds the whole tree anew for each test, so a test may replace nodes or add links without
    // disturbing the others. The folder has to be valid before anything else, since every later
    // path is built below it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid()) << dir.error();
        root = fs::path(dir.path());
        roots.sys = (root / "sys").string();
        roots.dev = (root / "dev").string();

        const fs::path usb = "devices/pci0000:00/0000:00:14.0/usb1";
        // Channels 1-2:1.0 and 1-2:1.1 hang below this one device folder. Both ttys must therefore
        // report the same USB device and ids, and differ in their interface number.
        usbDevice(usb / "1-2", {"0403", "6010", "0700", "Digilent", "Digilent Adept USB Device", "210319A8B1C2"});
        usbSerialTty(usb / "1-2" / "1-2:1.0", "00", "ttyUSB0", "ftdi_sio");
        usbSerialTty(usb / "1-2" / "1-2:1.1", "01", "ttyUSB1", "ftdi_sio");
        usbDevice(usb / "1-3", {"2e8a", "000a", "0100", "Raspberry Pi", "Pico", "E660583883"});
        acmTty(usb / "1-3" / "1-3:1.0", "00", "ttyACM0");
        usbDevice(usb / "1-4",
                  {"04d8", "00dd", "0100", "Microchip Technology Inc.", "MCP2221 USB-I2C/UART Combo", "0001234567"});
        acmTty(usb / "1-4" / "1-4:1.0", "00", "ttyACM1");
        builtInUart();
        reservedUartLine("ttyS1");
        // This tty gets a class entry and an empty folder, with no device link, driver or type
        // file. That is how discovery can tell it from a port with hardware behind it.
        ttyClassLink("ttyv0", "devices/virtual/tty/ttyv0");

        byId("usb-Digilent_Digilent_Adept_USB_Device_210319A8B1C2-if00-port0", "ttyUSB0");
        byId("usb-Digilent_Digilent_Adept_USB_Device_210319A8B1C2-if01-port0", "ttyUSB1");
        byId("usb-Raspberry_Pi_Pico_E660583883-if00", "ttyACM0");
        byId("usb-Gone_Adapter-if00-port0", "ttyUSB9");  // left behind: leads nowhere
        // Plain empty files are enough as nodes, because the listing is not supposed to open them.
        // There is no ttyUSB9 here, which is what makes the by-id link to it dangle.
        for (const char* node : {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyACM1", "ttyS0", "ttyS1", "ttyv0"})
            write(root / "dev" / node, "");
    }

    // The ids are hexadecimal text without a prefix, as sysfs gives them, so "0403" has to be read
    // as 0x0403. Rows in SetUp fill the members by position; swapping two strings would still
    // compile.
    struct UsbIds {
        const char *vid, *pid, *bcd, *manufacturer, *product, *serial;
    };

    // Makes the missing parent folders first, so the helpers can describe the tree in whatever
    // order they like. An existing file is replaced.
    static void write(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // Links as sysfs makes them: relative, from `from` to `to` (both under /sys).
    void sysLink(const fs::path& from, const fs::path& to)
    {
        // Both paths are taken relative to the sys root, and the link's text is worked out from
        // the folder the link lies in. For class/tty/ttyv0 leading to devices/virtual/tty/ttyv0 it
        // becomes ../../devices/virtual/tty/ttyv0. The target need not exist: the driver links
        // point into bus/, which is not created here, so a driver's name has to come from the
        // link's text.
        const fs::path link = root / "sys" / from;
        fs::create_directories(link.parent_path());
        fs::create_symlink(fs::path(to).lexically_relative(from.parent_path()), link);
    }
    // Each attribute ends in a newline, as in the real sysfs. The tests expect the values without
    // it, so a reader that forgets to strip the line end fails on the product, manufacturer and
    // serial number.
    void usbDevice(const fs::path& dev, const UsbIds& ids)
    {
        const fs::path d = root / "sys" / dev;
        write(d / "idVendor", std::string(ids.vid) + "\n");
        write(d / "idProduct", std::string(ids.pid) + "\n");
        write(d / "bcdDevice", std::string(ids.bcd) + "\n");
        write(d / "manufacturer", std::string(ids.manufacturer) + "\n");
        write(d / "product", std::string(ids.product) + "\n");
        write(d / "serial", std::string(ids.serial) + "\n");
    }
    // The number is two hexadecimal digits as text: "01" has to come back as interface 1. The
    // driver link is made on the interface, the level where a USB driver is bound.
    void interfaceDir(const fs::path& interface, const char* number, const char* driver)
    {
        write(root / "sys" / interface / "bInterfaceNumber", std::string(number) + "\n");
        sysLink(interface / "driver", fs::path("bus/usb/drivers") / driver);
    }
    // The folder is made first because a virtual terminal has nothing else that would create it.
    // Without it the class link would lead nowhere, and the entry would test a broken link rather
    // than a tty without a device.
    void ttyClassLink(const char* tty, const fs::path& ttyDir)
    {
        fs::create_directories(root / "sys" / ttyDir);
        sysLink(fs::path("class/tty") / tty, ttyDir);
    }
    // usb-serial: .../1-2:1.1/ttyUSB1/tty/ttyUSB1, device -> ../../../ttyUSB1
    void usbSerialTty(const fs::path& interface, const char* number, const char* tty, const char* driver)
    {
        // There is one folder level more than with cdc_acm: the tty's device link ends at the port
        // folder, which has a driver link but no bInterfaceNumber. Discovery has to climb one step
        // further to the interface for the number, and beyond that to the device for the ids.
        interfaceDir(interface, number, driver);
        const fs::path port = interface / tty;
        sysLink(port / "driver", fs::path("bus/usb-serial/drivers") / driver);
        const fs::path ttyDir = port / "tty" / tty;
        ttyClassLink(tty, ttyDir);
        sysLink(ttyDir / "device", port);
    }
    // cdc_acm: .../1-3:1.0/tty/ttyACM0, device -> ../../../1-3:1.0
    void acmTty(const fs::path& interface, const char* number, const char* tty)
    {
        // Here the device link ends at the interface itself, so the interface number and the
        // driver are found without climbing. Together with usbSerialTty this covers both depths at
        // which a USB tty can sit.
        interfaceDir(interface, number, "cdc_acm");
        const fs::path ttyDir = interface / "tty" / tty;
        ttyClassLink(tty, ttyDir);
        sysLink(ttyDir / "device", interface);
    }
    void builtInUart()
    {
        // The tty's device is two serial-base levels below the real hardware. The nearest driver
        // links read "port" and "ctrl", which say nothing about the hardware; the subsystem links
        // mark both levels as serial-base, and the pnp device above them has the driver "serial"
        // that the tests expect.
        const fs::path pnp = "devices/pnp0/00:00";
        const fs::path ctrl = pnp / "00:00:0";
        const fs::path port = ctrl / "00:00:0.0";
        sysLink(pnp / "driver", "bus/pnp/drivers/serial");
        sysLink(pnp / "subsystem", "bus/pnp");
        sysLink(ctrl / "driver", "bus/serial-base/drivers/ctrl");
        sysLink(ctrl / "subsystem", "bus/serial-base");
        sysLink(port / "driver", "bus/serial-base/drivers/port");
        sysLink(port / "subsystem", "bus/serial-base");
        const fs::path ttyDir = port / "tty" / "ttyS0";
        ttyClassLink("ttyS0", ttyDir);
        sysLink(ttyDir / "device", port);
        write(root / "sys" / ttyDir / "type", "4\n");  // a 16550A answered
    }
    // A line the 8250 driver reserves with no UART behind it: type 0.
    void reservedUartLine(const char* tty)
    {
        // Apart from its type file this line looks like a usable port: it has a device, a driver
        // and a node in /dev. The 0 in that file is what keeps it out of the list, where ttyS0
        // with its 4 is kept.
        const fs::path port = fs::path("devices/platform/serial8250/serial8250:0") / (std::string("port.") + tty);
        sysLink(port / "driver", "bus/serial-base/drivers/port");
        const fs::path ttyDir = port / "tty" / tty;
        ttyClassLink(tty, ttyDir);
        sysLink(ttyDir / "device", port);
        write(root / "sys" / ttyDir / "type", "0\n");
    }
    void byId(const char* name, const char* node)
    {
        // The links are relative, as udev makes them: two steps up from serial/by-id lead back to
        // the dev root, so ttyUSB0 is reached as ../../ttyUSB0. Links below a temporary folder
        // thus stay inside it and do not reach the machine's own /dev.
        const fs::path link = root / "dev" / "serial" / "by-id" / name;
        fs::create_directories(link.parent_path());
        fs::create_symlink(fs::path("../..") / node, link);
    }
    std::string dev(const std::string& name) const { return roots.dev + '/' + name; }
    // Resolved, unlike dev() and byIdName(), because it is compared with the USB device's folder,
    // which is expected as a canonical path. It also keeps the comparison true when the temporary
    // folder is itself reached through a link. A misspelt name gives an empty string.
    std::string sys(const std::string& name) const { return canonicalPath(roots.sys + '/' + name); }
    std::string byIdName(const char* name) const { return roots.dev + "/serial/by-id/" + name; }

    TempFolder dir;
    fs::path root;
    DiscoveryRoots roots;
};

TEST_F(FakeMachine, SysfsTellsInterfaceDriverAndUsbDevice)
{
    // Expected for both channels of the dual board. Preselection compares this field to see that
    // two ports belong to one adapter, so it must not differ between ttyUSB0 and ttyUSB1.
    const std::string usb12 = sys("devices/pci0000:00/0000:00:14.0/usb1/1-2");
    struct Case {
        std::string tty;
        bool usb;
        std::optional<int> interface;
        std::string driver;
        std::string usbDevice;
        std::optional<std::uint16_t> vid, pid, bcd;
        std::string product;
    } const cases[] = {
        {"ttyUSB0", true, 0, "ftdi_sio", usb12, 0x0403, 0x6010, 0x0700, "Digilent Adept USB Device"},
        {"ttyUSB1", true, 1, "ftdi_sio", usb12, 0x0403, 0x6010, 0x0700, "Digilent Adept USB Device"},
        {"ttyACM0", true, 0, "cdc_acm", sys("devices/pci0000:00/0000:00:14.0/usb1/1-3"), 0x2e8a, 0x000a, 0x0100,
         "Pico"},
        {"ttyS0", false, std::nullopt, "serial", "", std::nullopt, std::nullopt, std::nullopt, ""},
        {"ttyv0", false, std::nullopt, "", "", std::nullopt, std::nullopt, std::nullopt, ""},
    };
    // The ports without USB must leave the optional fields empty rather than zero: interface 0 is
    // a real interface, as ttyUSB0 and ttyACM0 show. The device path stays in the form given by
    // the dev root and is not resolved.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tty);
        const DetectedPort p = inspectTty(c.tty, roots);
        EXPECT_EQ(p.devicePath, dev(c.tty));
        EXPECT_EQ(p.usb, c.usb);
        EXPECT_EQ(p.interfaceNumber, c.interface);
        EXPECT_EQ(p.driver, c.driver);
        EXPECT_EQ(p.usbDevice, c.usbDevice);
        EXPECT_EQ(p.vendorId, c.vid);
        EXPECT_EQ(p.productId, c.pid);
        EXPECT_EQ(p.bcdDevice, c.bcd);
        EXPECT_EQ(p.product, c.product);
    }
    const DetectedPort board = inspectTty("ttyUSB1", roots);
    EXPECT_EQ(board.manufacturer, "Digilent");
    EXPECT_EQ(board.serialNumber, "210319A8B1C2");
}

TEST_F(FakeMachine, StableNamesLeadToTheirDeviceAndBack)
{
    const std::string channelB = byIdName("usb-Digilent_Digilent_Adept_USB_Device_210319A8B1C2-if01-port0");
    // A link to a link: my-board leads to the by-id name, and that to ttyUSB1. The stable name has
    // to be found by where the links end, not by comparing their texts.
    const fs::path ownLink = root / "my-board";
    fs::create_symlink(channelB, ownLink);
    struct Case {
        std::string name;
        std::string stableName;
    } const cases[] = {
        {dev("ttyUSB1"), channelB},
        {channelB, channelB},          // a stable name is its own
        {ownLink.string(), channelB},  // any other link to the device
        {dev("ttyACM0"), byIdName("usb-Raspberry_Pi_Pico_E660583883-if00")},
        {dev("ttyS0"), ""},    // built-in ports have no by-id name
        {dev("ttyUSB9"), ""},  // gone: the dangling link is nobody's name
    };
    // The ttyUSB9 row guards against comparing two failures: neither the node nor the by-id link
    // to it can be resolved, and two empty results must not count as the same device.
    for (const Case& c : cases)
        EXPECT_EQ(stableNameFor(c.name, roots), c.stableName) << c.name;

    EXPECT_EQ(deviceForName(channelB), canonicalPath(dev("ttyUSB1")));
    EXPECT_EQ(inspectTty("ttyUSB1", roots).stableName, channelB);
}

// The list comes from sysfs alone: every device node here is a FIFO, which
// would block whoever opened it for reading.
TEST_F(FakeMachine, ListsEveryPortWithHardwareAndOpensNone)
{
    // The plain files from SetUp have to go first, since mkfifo fails with EEXIST on a path that
    // is taken. The assertion matters: without the FIFOs the test would pass whether or not
    // something opened a node.
    for (const char* node : {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyACM1", "ttyS0", "ttyS1", "ttyv0"}) {
        fs::remove(root / "dev" / node);
        ASSERT_EQ(::mkfifo((root / "dev" / node).c_str(), 0600), 0);
    }
    // Runs in a thread of its own so that this one can give up waiting. With the default launch
    // policy the call might be deferred, and wait_for would then report that instead of ready.
    auto listing = std::async(std::launch::async, [&] { return detectPorts(roots); });
    // A future from std::async waits for its thread when destroyed, so returning at once would
    // hang the test. Opening each FIFO for writing releases a reader stuck in open. O_NONBLOCK
    // keeps the test from blocking itself: where no reader waits, the open fails with ENXIO and
    // close(-1) merely returns an error.
    if (listing.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // Something opened a node: let it go, and fail.
        for (const char* node : {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyACM1", "ttyS0", "ttyS1", "ttyv0"})
            ::close(::open((root / "dev" / node).c_str(), O_WRONLY | O_NONBLOCK));
        FAIL() << "listing the ports opened a device";
    }
    std::vector<std::string> listed;
    for (const DetectedPort& p : listing.get())
        listed.push_back(p.devicePath);
    // In natural order; no virtual terminal, no UART line without a UART.
    EXPECT_EQ(listed,
              (std::vector<std::string>{dev("ttyACM0"), dev("ttyACM1"), dev("ttyS0"), dev("ttyUSB0"), dev("ttyUSB1")}));
}

// One port found from its own entry, by any of its names.
TEST_F(FakeMachine, OnePortIsFoundByItsNameAlone)
{
    const std::string channelB = byIdName("usb-Digilent_Digilent_Adept_USB_Device_210319A8B1C2-if01-port0");
    const std::optional<DetectedPort> byStableName = detectPort(channelB, roots);
    ASSERT_TRUE(byStableName.has_value());
    // The single lookup must give the very same record as inspecting the tty, all compared fields
    // included, so a caller may use either way without seeing a difference.
    EXPECT_EQ(*byStableName, inspectTty("ttyUSB1", roots));
    EXPECT_EQ(detectPort(dev("ttyS0"), roots)->driver, "serial");
    // Five ways to be no port: a reserved line without a UART, a virtual terminal, a device that
    // is not there, an existing path that is a folder, and a name that is no path. Each gives an
    // empty optional, the same rule by which the full listing leaves entries out.
    for (const std::string& none : {dev("ttyS1"), dev("ttyv0"), dev("ttyUSB7"), roots.sys, std::string("COM1")})
        EXPECT_FALSE(detectPort(none, roots).has_value()) << none;
}

TEST(DeviceForName, LeavesNamesThatAreNoPathOrLeadNowhere)
{
    // The input comes back unchanged rather than empty, so a message can still show what the user
    // typed. A bare "ttyUSB0" is not completed to /dev/ttyUSB0, and a by-id name whose link is
    // missing is kept whole.
    const std::string cases[] = {"COM4", "ttyUSB0", "/dev/serial/by-id/usb-No_Such_Adapter-if00-port0"};
    for (const std::string& name : cases)
        EXPECT_EQ(deviceForName(name), name);
}

TEST_F(FakeMachine, OneLineForAChooserAndOneForAList)
{
    struct Case {
        std::string tty;
        std::string summary;
        std::string listLine;
    } const cases[] = {
        {"ttyUSB1", dev("ttyUSB1") + " \u2014 Digilent Adept USB Device (FT2232H), interface 1, ftdi_sio",
         dev("ttyUSB1") +
             "  usb 0403:6010  interface 1  ftdi_sio  Digilent \"Digilent Adept USB Device\"  serial "
             "210319A8B1C2  FT2232H, up to 12,000,000 baud  " +
             byIdName("usb-Digilent_Digilent_Adept_USB_Device_210319A8B1C2-if01-port0")},
        {"ttyACM1", dev("ttyACM1") + " \u2014 MCP2221 USB-I2C/UART Combo, interface 0, cdc_acm",
         dev("ttyACM1") + "  usb 04d8:00dd  interface 0  cdc_acm  Microchip Technology Inc. \"MCP2221 USB-I2C/UART "
                          "Combo\"  serial 0001234567  MCP2221, up to 115,200 baud"},
        {"ttyS0", dev("ttyS0") + " \u2014 built-in serial port, serial", dev("ttyS0") + "  built-in  serial"},
    };
    // The summary adds the chip in brackets only where the product text does not name it:
    // "Digilent Adept USB Device" gets (FT2232H), "MCP2221 USB-I2C/UART Combo" gets nothing. In
    // the list line, parts are set off by two spaces and unknown ones are left out, so ttyACM1
    // ends after its rate for want of a by-id name.
    for (const Case& c : cases) {
        const DetectedPort p = inspectTty(c.tty, roots);
        EXPECT_EQ(portSummary(p), c.summary);
        EXPECT_EQ(portListLine(p), c.listLine);
    }
}

// --list --json: every port as an object, each member there, null where unknown.
TEST_F(FakeMachine, TheListAsJsonHasEveryPortWithItsDriverAndRate)
{
    // The rate passed in is the one each port is judged against: at 3,000,000 baud the FT2232H is
    // "ok", the MCP2221 with its 115,200 is "too-slow", and a built-in port without a known chip
    // is "unknown".
    const nlohmann::json ports = nlohmann::json::parse(detectedPortJson(3000000, roots));
    ASSERT_TRUE(ports.is_array());
    std::vector<std::string> devices;
    for (const auto& p : ports)
        devices.push_back(p["device"]);
    EXPECT_EQ(devices, (std::vector<std::string>{dev("ttyACM0"), dev("ttyACM1"), dev("ttyS0"), dev("ttyUSB0"),
                                                 dev("ttyUSB1")}));
    // The fixed positions used from here on depend on the order checked just above: 1 is ttyACM1,
    // 2 is ttyS0 and 4 is ttyUSB1. A port added to the fake machine may shift them.
    const nlohmann::json& adept = ports[4];
    EXPECT_EQ(adept["kind"], "usb");
    EXPECT_EQ(adept["vendorId"], "0403");
    EXPECT_EQ(adept["productId"], "6010");
    EXPECT_EQ(adept["interface"], 1);
    EXPECT_EQ(adept["driver"], "ftdi_sio");
    EXPECT_EQ(adept["chip"], "FT2232H");
    EXPECT_EQ(adept["maxBaud"], 12000000);
    // The braces make an object, not an array of arrays: nlohmann::json turns a list into an
    // object when every element is a pair whose first part is a string. The members' order does
    // not matter to the comparison.
    EXPECT_EQ(adept["rate"], (nlohmann::json{{"baud", 3000000}, {"verdict", "ok"}}));
    EXPECT_EQ(adept["stableName"], byIdName("usb-Digilent_Digilent_Adept_USB_Device_210319A8B1C2-if01-port0"));
    const nlohmann::json& mcp = ports[1];
    EXPECT_EQ(mcp["maxBaud"], 115200);
    EXPECT_EQ(mcp["rate"]["verdict"], "too-slow");
    const nlohmann::json& uart = ports[2];
    EXPECT_EQ(uart["kind"], "built-in");
    EXPECT_TRUE(uart["vendorId"].is_null());
    EXPECT_TRUE(uart["chip"].is_null());
    EXPECT_EQ(uart["rate"]["verdict"], "unknown");
    // Counts the members so that one left out for an unknown value is noticed. A new member in the
    // JSON means changing this number.
    for (const auto& p : ports)
        EXPECT_EQ(p.size(), 13u) << p.dump() << ": every member, null where unknown";
}

// --- Preselection -----------------------------------------------------------

DetectedPort usbPort(const char* device, const char* stable, const char* usbDevice, std::optional<int> interface)
{
    // Fills what tells adapters and their channels apart and leaves the other fields at their
    // defaults. The USB device can be any text here: equal texts mean one adapter, so "1-4" twice
    // is a dual-channel board.
    DetectedPort p;
    p.devicePath = device;
    p.stableName = stable;
    p.usb = true;
    p.usbDevice = usbDevice;
    p.interfaceNumber = interface;
    return p;
}

TEST(Preselection, CommandLineThenRememberedThenTheOnlyAdapterThenCom4)
{
    DetectedPort builtIn;
    builtIn.devicePath = "/dev/ttyS0";
    builtIn.driver = "serial";
    const DetectedPort ftdi = usbPort("/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "1-2", 0);
    const DetectedPort ch340 = usbPort("/dev/ttyUSB1", "", "1-3", 0);
    const DetectedPort boardA = usbPort("/dev/ttyUSB2", "/dev/serial/by-id/usb-Board-if00-port0", "1-4", 0);
    const DetectedPort boardB = usbPort("/dev/ttyUSB3", "/dev/serial/by-id/usb-Board-if01-port0", "1-4", 1);
    // A third channel on the device boardA and boardB share. With all three present there is still
    // one adapter, yet the rule for two channels no longer says which one is the UART.
    const DetectedPort quadC = usbPort("/dev/ttyUSB4", "", "1-4", 2);

    struct Case {
        const char* what;
        std::string commandLine, remembered;
        std::vector<DetectedPort> detected;
        std::string chosen;
    } const cases[] = {
        {"command line wins", "/dev/ttyACM3", "/dev/serial/by-id/usb-Board-if01-port0", {ftdi}, "/dev/ttyACM3"},
        {"then the remembered port",
         "",
         "/dev/serial/by-id/usb-Board-if01-port0",
         {ftdi},
         "/dev/serial/by-id/usb-Board-if01-port0"},
        {"remembered even when unplugged",
         "",
         "/dev/serial/by-id/usb-Gone-if00-port0",
         {},
         "/dev/serial/by-id/usb-Gone-if00-port0"},
        {"the only adapter by its stable name",
         "",
         "",
         {builtIn, ftdi},
         "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
        {"the only adapter without a stable name", "", "", {ch340}, "/dev/ttyUSB1"},
        {"a dual-channel board: its UART channel",
         "",
         "",
         {builtIn, boardA, boardB},
         "/dev/serial/by-id/usb-Board-if01-port0"},
        {"two adapters: no guess", "", "", {ftdi, ch340}, "COM4"},
        {"three channels of one chip: no guess", "", "", {boardA, boardB, quadC}, "COM4"},
        {"only a built-in port", "", "", {builtIn}, "COM4"},
        {"nothing at all", "", "", {}, "COM4"},
    };
    // Each step is reached when those before it are empty. The remembered name is taken without
    // looking for it among the detected ports, so an unplugged adapter is not silently swapped for
    // another. With builtIn, boardA and boardB detected, the built-in port does not count, one
    // adapter "1-4" is left, and its interface 1 is chosen under the stable name ending in
    // if01-port0.
    for (const Case& c : cases)
        EXPECT_EQ(preselectPort(c.commandLine, c.remembered, c.detected), c.chosen) << c.what;
}

// --- The live machine (listed, never opened) --------------------------------

TEST(LiveDiscovery, ListsPortsWithSaneFields)
{
    // What is plugged in differs from machine to machine, so only relations between the fields are
    // checked, not their values. On a machine without serial ports the loop does not run and the
    // test passes.
    const std::vector<DetectedPort> ports = detectPorts();
    for (const DetectedPort& p : ports) {
        SCOPED_TRACE(p.devicePath);
        EXPECT_TRUE(p.devicePath.starts_with("/dev/"));
        std::error_code error;
        EXPECT_TRUE(fs::exists(p.devicePath, error));
        if (!p.stableName.empty()) {
            // Both sides are followed to the real node. A by-id link that leads to a different
            // device than the one it is listed with would make the user open the wrong port later.
            EXPECT_EQ(deviceForName(p.stableName), canonicalPath(p.devicePath));
        }
        if (!p.usb) {
            EXPECT_FALSE(p.interfaceNumber.has_value());
            EXPECT_TRUE(p.usbDevice.empty());
        }
        EXPECT_TRUE(portSummary(p).starts_with(p.devicePath + " \u2014 "));
        EXPECT_TRUE(portListLine(p).starts_with(p.devicePath + "  "));
    }
}

// --- Explanations, from given facts -----------------------------------------

TEST(PortFailureKind, FromErrno)
{
    // Several errors share one kind because the user's remedy is the same: ENODEV, ENXIO and EIO
    // all mean a node without a working port behind it. EMFILE stands for the errors without words
    // of their own, which must end as Other and not as a guess.
    const std::pair<int, PortFailureKind> cases[] = {
        {ENOENT, PortFailureKind::Missing},         {ENOTDIR, PortFailureKind::Missing},
        {ENODEV, PortFailureKind::NoDevice},        {ENXIO, PortFailureKind::NoDevice},
        {EIO, PortFailureKind::NoDevice},           {EACCES, PortFailureKind::PermissionDenied},
        {EPERM, PortFailureKind::PermissionDenied}, {EBUSY, PortFailureKind::Busy},
        {ENOTTY, PortFailureKind::NotASerialPort},  {EINVAL, PortFailureKind::NotASerialPort},
        {EISDIR, PortFailureKind::NotASerialPort},  {EMFILE, PortFailureKind::Other},
    };
    for (const auto& [error, kind] : cases)
        EXPECT_EQ(failureKindForErrno(error), kind) << error;
}

// A serial port whose driver refuses the data format is still a serial
// port: the words name the format, not the device's kind.
TEST(PortFailureKind, ARefusedDataFormatIsNotCalledANonSerialPort)
{
    const PortFailure failure = failureFrom(PortError::of(PortErrorKind::SettingNotTaken));
    const std::string words = whyPortCannotBeUsed("/dev/ttyUSB0", "/dev/ttyUSB0", failure);
    EXPECT_TRUE(words.starts_with("/dev/ttyUSB0 would not take the target's data format")) << words;
    EXPECT_FALSE(contains(words, "not a serial port")) << words;
}

PortProblem problemOf(PortFailureKind kind, const char* device = "/dev/ttyUSB0")
{
    // Given name and device path are the same here, and the message then shows the name once; a
    // test that sets them apart expects "COM4 (/dev/ttyS3)". The list of existing ports stays
    // empty, which is why several expected texts end with "No serial ports were found".
    PortProblem p;
    p.kind = kind;
    p.givenName = device;
    p.devicePath = device;
    return p;
}

PortProblem permission(const char* group, bool groupRw, bool inDatabase, bool inLogin)
{
    PortProblem p = problemOf(PortFailureKind::PermissionDenied);
    // Filled by position: user, group name, group id, mode text, whether the group may read and
    // write, whether the user is in the group by the database, and whether this login has it. The
    // last two differ when the user was added after logging in: true and false lead to the advice
    // to log in again. The id 20 shows up in the text when the group name is empty.
    p.access = {"ada", group, 20, groupRw ? "crw-rw----" : "crw-------", groupRw, inDatabase, inLogin};
    return p;
}

// An empty list means that the port is busy but nobody could be named, and the text then says
// "another program". Holders have a lock on the port; programs that merely have it open go into
// openers, which the tests add themselves.
PortProblem busy(std::vector<ProcessInfo> holders, const char* device = "/dev/ttyUSB0")
{
    PortProblem p = problemOf(PortFailureKind::Busy, device);
    p.holders = std::move(holders);
    return p;
}

// An accepted rate of 0 means the driver named none, and the sentence about a fallback is left
// out. The chip's verdict has precedence: the unknown 1234:5678 with 921,600 accepted gives "its
// driver set 921,600 instead", whereas a known slow chip is explained by its highest rate.
PortProblem tooSlow(std::uint16_t vid, std::uint16_t pid, const char* product, std::uint32_t accepted = 0)
{
    PortProblem p = problemOf(PortFailureKind::TooSlow);
    p.wantedBaud = 3'000'000;
    p.acceptedBaud = accepted;
    p.rate = checkRate(findChip(vid, pid, product), 3'000'000);
    return p;
}

// Takes the problem by value, changes the copy and returns it, so a row of a const table can be
// written as one expression although the change needs statements.
template <typename F> PortProblem with(PortProblem p, F change)
{
    change(p);
    return p;
}

TEST(PortProblemWords, EachCaseSaysWhatIsWrongAndWhatToDo)
{
    // Begins with a space because it is appended to a finished sentence in the expected texts of
    // the rate problems.
    const std::string faster =
        " The target sends at 3,000,000 baud: use an adapter that reaches it, such as one with an FT232R or an "
        "FT2232H.";
    struct Case {
        const char* what;
        PortProblem problem;
        std::string text;
    } const cases[] = {
        {"missing, ports listed",
         with(problemOf(PortFailureKind::Missing),
              [](PortProblem& p) {
                  p.existingPorts = {"/dev/ttyS0", "/dev/ttyUSB1 (FT232R USB UART)"};
              }),
         "/dev/ttyUSB0 does not exist. The serial ports here are: /dev/ttyS0, /dev/ttyUSB1 (FT232R USB UART)."},
        {"missing, nothing found; the given name is shown with the device",
         with(problemOf(PortFailureKind::Missing, "/dev/ttyS3"), [](PortProblem& p) { p.givenName = "COM4"; }),
         "COM4 (/dev/ttyS3) does not exist. No serial ports were found: check that the adapter is plugged in."},
        {"a node without a port", problemOf(PortFailureKind::NoDevice, "/dev/ttyS5"),
         "/dev/ttyS5 exists, but no port answers behind it: the adapter was unplugged, or this machine has no "
         "such built-in port. No serial ports were found: check that the adapter is plugged in."},
        {"not in the group", permission("dialout", true, false, false),
         "You may not open /dev/ttyUSB0. It belongs to the group dialout, and your user ada is not in it: run "
         "`sudo usermod -aG dialout $USER`, then log out and in again."},
        {"added to the group after logging in", permission("dialout", true, true, false),
         "You may not open /dev/ttyUSB0. It belongs to the group dialout; your user ada is in it, but this login "
         "started before that: log out and in again (or run `newgrp dialout`)."},
        {"has the group, still refused", permission("dialout", true, true, true),
         "You may not open /dev/ttyUSB0. It belongs to the group dialout, which you have, yet access is refused "
         "(crw-rw----): an access control list or a security module stands in the way."},
        {"the group may not use it either", permission("root", false, false, false),
         "You may not open /dev/ttyUSB0. Its mode crw------- lets its group root neither read nor write it; a "
         "udev rule can give the port to the group dialout (see \"Real hardware\" in the README)."},
        {"a group without a name", permission("", true, false, false),
         "You may not open /dev/ttyUSB0. It belongs to the group with id 20, and your user ada is not in it: run "
         "`sudo usermod -aG 20 $USER`, then log out and in again."},
        {"busy, one holder", busy({{4711, "minicom"}}),
         "/dev/ttyUSB0 is in use by minicom (PID 4711). Close the port there and try again."},
        {"busy, several holders, one unnamed", busy({{4711, "minicom"}, {4712, "screen"}, {4713, ""}}),
         "/dev/ttyUSB0 is in use by minicom (PID 4711), screen (PID 4712) and PID 4713. Close the port there and try "
         "again."},
        {"busy, holder unseen", busy({}),
         "/dev/ttyUSB0 is in use by another program. Close the port there and try again."},
        {"busy, a holder and one that merely has it open",
         with(busy({{4711, "minicom"}}),
              [](PortProblem& p) {
                  // The holder and the opener get separate sentences, since closing the opener
                  // would not free the lock. With one opener the verb is "has" and "holds", with
                  // two "have" and "hold"; the next row checks the plural.
                  p.openers = {{4800, "sleep"}};
              }),
         "/dev/ttyUSB0 is in use by minicom (PID 4711). sleep (PID 4800) has it open, but holds no lock on it. "
         "Close the port there and try again."},
        {"busy, holder unseen, two merely have it open",
         with(busy({}),
              [](PortProblem& p) {
                  p.openers = {{4800, "sleep"}, {4801, "cat"}};
              }),
         "/dev/ttyUSB0 is in use by another program. sleep (PID 4800) and cat (PID 4801) have it open, but hold no "
         "lock on it. Close the port there and try again."},
        {"marked exclusive, nobody holding a lock",
         with(busy({}),
              [](PortProblem& p) {
                  // The mark alone, without a holder, changes the explanation from "in use" to
                  // "marked exclusive", and the advice to close the port there is dropped as no
                  // program can be named for it. As soon as a holder is known, as in the row after
                  // this one, the mark is not mentioned.
                  p.markedExclusive = true;
                  p.openers = {{4900, "tavrin-target"}};
              }),
         "/dev/ttyUSB0 is marked exclusive, probably by an earlier program that was killed; it clears when every "
         "program has closed the port. tavrin-target (PID 4900) has it open, but holds no lock on it."},
        {"marked exclusive by a program that holds a lock on it",
         with(busy({{4711, "picocom"}}), [](PortProblem& p) { p.markedExclusive = true; }),
         "/dev/ttyUSB0 is in use by picocom (PID 4711). Close the port there and try again."},
        {"a lock we may not read",
         with(busy({}),
              [](PortProblem& p) {
                  // The lock file proves that the port is claimed, but its content, which would
                  // name the program, is out of reach. The file's owner is the next best hint;
                  // with lockOwner empty the sentence leaves out the owner rather than showing a
                  // gap.
                  p.unreadableLock = "/run/lock/LCK..ttyUSB0";
                  p.lockOwner = "ada";
              }),
         "/dev/ttyUSB0 is locked: its lock file /run/lock/LCK..ttyUSB0 belongs to the user ada and cannot be read, "
         "so the program that holds it cannot be named. Close the port in that program and try again; if no program "
         "uses it any more, the lock file's owner or root can remove it."},
        {"a lock we may not read, owner unknown",
         with(busy({}), [](PortProblem& p) { p.unreadableLock = "/run/lock/LCK..ttyUSB0"; }),
         "/dev/ttyUSB0 is locked: its lock file /run/lock/LCK..ttyUSB0 cannot be read, so the program that holds it "
         "cannot be named. Close the port in that program and try again; if no program uses it any more, the lock "
         "file's owner or root can remove it."},
        {"not a serial port", problemOf(PortFailureKind::NotASerialPort, "/dev/null"),
         "/dev/null is not a serial port. No serial ports were found: check that the adapter is plugged in."},
        {"too slow, by the chip", tooSlow(0x04D8, 0x00DD, "MCP2221 USB-I2C/UART Combo"),
         "/dev/ttyUSB0 (MCP2221) cannot run at 3,000,000 baud (its highest rate is 115,200)." + faster},
        {"may be too slow", tooSlow(0x10C4, 0xEA60, "Board UART"),
         "/dev/ttyUSB0 may not run at 3,000,000 baud: its USB id is shared by chips of different highest rates "
         "(CP2102 921,600; CP2103 921,600; CP2104 2,000,000; CP2102N 3,000,000)." +
             faster},
        {"refused, the driver fell back", tooSlow(0x1234, 0x5678, "", 921'600),
         "/dev/ttyUSB0 would not take 3,000,000 baud; its driver set 921,600 instead." + faster},
        {"refused, chip unknown", tooSlow(0x1234, 0x5678, ""), "/dev/ttyUSB0 would not take 3,000,000 baud." + faster},
        {"any other error", with(problemOf(PortFailureKind::Other), [](PortProblem& p) { p.osError = EMFILE; }),
         "/dev/ttyUSB0 cannot be opened: Too many open files."},
    };
    // Whole texts are compared, so a changed word in the explanations has to be changed here too.
    // The name of each row is printed on failure, since the texts alone look much alike.
    for (const Case& c : cases) {
        EXPECT_EQ(explainPortProblem(c.problem), c.text) << c.what;
        EXPECT_TRUE(explainPortProblem(c.problem).ends_with('.')) << c.what;
    }
}

TEST(PortProblemWords, ModemManagerAndBrlttyAreNamedWhereTheyMayBeTheCause)
{
    // Works on a copy, so the same helper can mark a busy or a missing port inside the table. The
    // flag says that the service runs, not that it is to blame; the kind of problem and the device
    // name decide whether it is mentioned.
    const auto mmRunning = [](PortProblem p) {
        p.modemManagerRunning = true;
        return p;
    };
    const auto brlttyRunning = [](PortProblem p) {
        p.brlttyRunning = true;
        return p;
    };
    struct Case {
        const char* what;
        PortProblem problem;
        bool namesModemManager;
        bool namesBrltty;
    } const cases[] = {
        {"ACM port busy while ModemManager runs", mmRunning(busy({}, "/dev/ttyACM0")), true, false},
        {"ModemManager holds it", busy({{812, "ModemManager"}}, "/dev/ttyUSB0"), true, false},
        {"a ttyUSB port is no modem to it", mmRunning(busy({}, "/dev/ttyUSB0")), false, false},
        {"ACM port missing: not probing", mmRunning(problemOf(PortFailureKind::Missing, "/dev/ttyACM0")), false, false},
        {"ModemManager not running", busy({}, "/dev/ttyACM0"), false, false},
        {"USB adapter gone while brltty runs", brlttyRunning(problemOf(PortFailureKind::Missing)), false, true},
        {"brltty holds it", busy({{640, "brltty"}}), false, true},
        {"brltty leaves ACM devices alone", brlttyRunning(problemOf(PortFailureKind::Missing, "/dev/ttyACM0")), false,
         false},
        {"permission is not brltty's doing", brlttyRunning(permission("dialout", true, false, false)), false, false},
    };
    // A program found among the holders is named even though its running flag is unset, as in the
    // two "holds it" rows. Otherwise the flag needs a fitting case: ModemManager with a busy
    // ttyACM port, brltty with a ttyUSB port that has vanished. The remaining rows check that
    // neither is blamed when just half of that is true.
    for (const Case& c : cases) {
        const std::string text = explainPortProblem(c.problem);
        // Looks for the remedy rather than the program's name, because the name also appears when
        // the program is listed as a holder. The comparison works both ways, so advice given where
        // it does not belong fails as well.
        EXPECT_EQ(contains(text, "ENV{ID_MM_DEVICE_IGNORE}=\"1\""), c.namesModemManager) << c.what;
        EXPECT_EQ(contains(text, "sudo apt remove brltty"), c.namesBrltty) << c.what;
        if (c.namesModemManager || c.namesBrltty) {
            EXPECT_TRUE(contains(text, "\"Real hardware\" in the README")) << c.what;
        }
        EXPECT_TRUE(text.ends_with('.')) << c.what;
    }
}

// --- Explanations, end to end -----------------------------------------------

// Runs a command through the shell; returns its exit code and standard output.
std::pair<int, std::string> run(const std::string& command)
{
    // Collects what the command writes to its standard output, piece by piece, so lines longer
    // than the buffer are kept whole. The exit code is -1 when the pipe could not be opened or the
    // command did not exit normally, for instance when a signal ended it; no ordinary exit code is
    // negative.
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {-1, output};
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Drops user, group and additional groups together. If the additional groups stayed, the command
// could still have dialout through them, and the refusals expected below would not occur. Changing
// ids like this needs root, so the tests that use it have to run as root. The space at the end
// separates it from the program that follows.
const std::string kAsNobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";

class PortCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ready());
        ASSERT_TRUE(lockDir.isValid()) << lockDir.error();
    }
    std::pair<int, std::string> check(const std::string& asUser = "")
    {
        // With exec the shell replaces itself, so the status that run() reads is that of the
        // checker: one ended by a signal gives -1 instead of a shell's exit code. The lock folder
        // is this test's own, which keeps locks out of the system's folder and unaffected by what
        // other programs left there.
        return run("exec " + asUser + TAVRIN_PORT_CHECK_PATH + std::string(" --lock-dir ") + lockDir.path() + " " +
                   pty.path());
    }
    // Looked up by our process id instead of written out, so the expected text follows the test
    // program's actual name.
    std::string ourName() const { return processCommand(::getpid()); }

    test::PtyPair pty;
    TempFolder lockDir;
};

TEST_F(PortCheck, AFreePortIsUsable)
{
    // The baseline for the tests below: same terminal, same lock folder, no obstacle. Exit code 0
    // stands for usable and 1 for refused, and the text in brackets says whether a lock was taken.
    const auto [code, out] = check();
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out, "usable: " + pty.path() + " (locked)\n");
}

TEST_F(PortCheck, APortWhoseModeDeniesTheUserNamesTheGroupAndTheRemedy)
{
    const group* dialout = ::getgrnam("dialout");
    // The expected texts name this group, and its id is needed for chown, so a system without
    // dialout fails here instead of dereferencing null below.
    ASSERT_NE(dialout, nullptr);
    struct Case {
        gid_t group;
        mode_t mode;
        std::string text;
    } const cases[] = {
        {dialout->gr_gid, 0660,
         "You may not open " + pty.path() +
             ". It belongs to the group dialout, and your user nobody is not in it: "
             "run `sudo usermod -aG dialout $USER`, then log out and in again.\n"},
        {dialout->gr_gid, 0600,
         "You may not open " + pty.path() +
             ". Its mode crw------- lets its group dialout neither read nor write "
             "it; a udev rule can give the port to the group dialout (see \"Real hardware\" in the README).\n"},
    };
    // The owner is set to root so that nobody is judged by the group and other bits. With 0660
    // membership in dialout would help, and the advice is usermod; with 0600 the group gets
    // nothing either, so joining it would be useless and the text points to a udev rule.
    for (const Case& c : cases) {
        ASSERT_EQ(::chown(pty.path().c_str(), 0, c.group), 0);
        ASSERT_EQ(::chmod(pty.path().c_str(), c.mode), 0);
        const auto [code, out] = check(kAsNobody);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(out, c.text);
    }
}

TEST_F(PortCheck, ALockFolderWeMayNotWriteIsNoReasonToRefuse)
{
    // The port is opened to everyone so that the lock folder is the one remaining obstacle: 0755
    // lets nobody look into it but not create a file there. The result has to be a warning with
    // exit code 0, since the port itself works.
    ASSERT_EQ(::chmod(pty.path().c_str(), 0666), 0);
    ASSERT_EQ(::chmod(lockDir.path().c_str(), 0755), 0);
    const auto [code, out] = check(kAsNobody);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out, "usable: " + pty.path() +
                       " (no lock file)\nwarning: The port is used without a lock file: the lock folder " +
                       lockDir.path() +
                       " is not writable for this user (Permission denied); other serial programs cannot tell that it "
                       "is in use.\n");
}

TEST_F(PortCheck, APortHeldOpenNamesItsHolder)
{
    // We hold the port as the serial layer does: open and flock.
    const int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes a lock held elsewhere fail the test at once instead of waiting for it.
    // O_CLOEXEC on the descriptor matters as well: without it the checker would inherit our open
    // port and appear as one of its users.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // The check has to run before the descriptor is closed, because closing it gives up the flock.
    // The result is asserted only afterwards.
    const auto [code, out] = check();
    ::close(fd);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, pty.path() + " is in use by " + ourName() + " (PID " + std::to_string(::getpid()) +
                       "). Close the port there and try again.\n");
}

TEST_F(PortCheck, APortLockedByAnotherProgramNamesItsHolder)
{
    // Taken in this process, so the lock names our own process id and the checker, a separate
    // process, has to report it. It goes into the same folder that check() passes on; in a
    // different one the checker would not find it.
    LockResult ours = UucpLock::acquire(pty.path(), lockDir.path());
    ASSERT_EQ(ours.status, LockStatus::Acquired);
    const auto [code, out] = check();
    EXPECT_EQ(code, 1);
    // Only the part that names the holder is looked for, so the test does not depend on what the
    // explanation says before or after it.
    EXPECT_NE(out.find(" is in use by " + ourName() + " (PID " + std::to_string(::getpid()) + ")."), std::string::npos)
        << out;
}

TEST(PortCheckMissing, AMissingPathListsThePortsThereAre)
{
    TempFolder lockDir;
    // The name has no device behind it on this machine, so the listing that follows depends on
    // what is plugged in. Therefore just the beginning of the text is compared, and its end with
    // the full stop and newline.
    const auto [code, out] = run(std::string(TAVRIN_PORT_CHECK_PATH) + " --lock-dir " + lockDir.path() +
                                 " /dev/serial/by-id/usb-No_Such_Adapter-if00-port0");
    EXPECT_EQ(code, 1);
    // rfind with position 0 can match only at the very start, so a result of 0 means that the text
    // begins with this sentence.
    EXPECT_EQ(out.rfind("/dev/serial/by-id/usb-No_Such_Adapter-if00-port0 does not exist. ", 0), 0u) << out;
    EXPECT_EQ(out.substr(out.size() - 2), ".\n");
}

TEST_F(FakeMachine, ARateTheAdapterCannotTakeIsExplainedByItsChip)
{
    // Points the diagnosis at the fake tree; the defaults would look for ttyACM1 on the real
    // machine. The path leads through sysfs: ttyACM1 has the ids 04d8:00dd, these give the
    // MCP2221, and its limit of 115,200 is below the refused 3,000,000. The rate the driver
    // accepted is known too, yet the chip's own limit is the explanation given.
    DiagnosisSources sources;
    sources.roots = roots;
    EXPECT_EQ(
        whyPortCannotBeUsed(dev("ttyACM1"), dev("ttyACM1"), PortFailure::baudRefused(3'000'000, 115'200), sources),
        dev("ttyACM1") + " (MCP2221) cannot run at 3,000,000 baud (its highest rate is 115,200). The target sends at "
                         "3,000,000 baud: use an adapter that reaches it, such as one with an FT232R or an FT2232H.");
}

}  // namespace
}  // namespace tavrin
