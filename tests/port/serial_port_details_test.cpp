// A Linux port's details read from a made-up sysfs tree and by-id folder laid out as the
// kernel and udev lay them out: a USB serial adapter, an on-board UART, and a device that
// sysfs does not know.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "platform/port_lookup.h"
#include "platform/serial_port_details.h"

namespace velkano {
namespace {

namespace fs = std::filesystem;

class SerialPortDetailsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("velkano-sysfs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    const fs::path usb = root / "sys/devices/pci0000:00/usb1/1-1";
    const fs::path ttyUsb = usb / "1-1:1.0/ttyUSB0";
    fs::create_directories(ttyUsb);
    Write(usb / "idVendor", "0403\n");
    Write(usb / "idProduct", "6001\n");
    Write(usb / "serial", "A1B2C3\n");
    Write(usb / "product", "FT232R USB UART\n");
    fs::create_directories(root / "sys/bus/usb-serial/drivers/ftdi_sio");
    fs::create_directory_symlink(root / "sys/bus/usb-serial/drivers/ftdi_sio", ttyUsb / "driver");

    const fs::path uart = root / "sys/devices/platform/serial8250";
    fs::create_directories(uart);
    fs::create_directories(root / "sys/bus/platform/drivers/serial8250");
    fs::create_directory_symlink(root / "sys/bus/platform/drivers/serial8250", uart / "driver");

    fs::create_directories(root / "sys/class/tty/ttyUSB0");
    fs::create_directories(root / "sys/class/tty/ttyS0");
    fs::create_directory_symlink(ttyUsb, root / "sys/class/tty/ttyUSB0/device");
    fs::create_directory_symlink(uart, root / "sys/class/tty/ttyS0/device");

    fs::create_directories(root / "dev");
    for (const char* device : {"ttyUSB0", "ttyUSB1", "ttyS0", "ttyX9"}) Write(root / "dev" / device, "");
    fs::create_directories(root / "by-id");
    fs::create_symlink("../dev/ttyUSB0", root / "by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
    fs::create_symlink("../dev/ttyUSB1", root / "by-id/usb-other-if00-port0");
    fs::create_symlink("../dev/gone", root / "by-id/usb-dangling");
  }
  void TearDown() override { fs::remove_all(root); }
  static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  SerialPortDetails Describe(const char* device) {
    return posix::DescribeSerialPort((root / "dev" / device).string(), (root / "sys").string(), (root / "by-id").string());
  }

  fs::path root;
};

TEST_F(SerialPortDetailsTest, AUsbAdapterHasItsDriverIdsAndLinks) {
  const auto p = Describe("ttyUSB0");
  EXPECT_EQ(p.name, (root / "dev/ttyUSB0").string());
  EXPECT_EQ(p.driver, "ftdi_sio");
  EXPECT_EQ(p.usbId, "0403:6001");
  EXPECT_EQ(p.serial, "A1B2C3");
  EXPECT_EQ(p.product, "FT232R USB UART");
  EXPECT_EQ(p.byId, std::vector<std::string>{(root / "by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0").string()});
}

TEST_F(SerialPortDetailsTest, AnOnBoardUartAndAnUnknownDeviceHaveOnlyWhatIsThere) {
  const auto uart = Describe("ttyS0");
  EXPECT_EQ(uart.driver, "serial8250");
  EXPECT_EQ(uart.usbId, "");
  EXPECT_TRUE(uart.byId.empty());
  const auto unknown = Describe("ttyX9");
  EXPECT_EQ(unknown.driver, "");
  EXPECT_EQ(unknown.usbId, "");
  EXPECT_EQ(unknown.serial, "");
  EXPECT_TRUE(unknown.byId.empty());
}

// Kernels with the serial "port" layer: the tty's device is a serial-base port under a
// serial-base controller, both with drivers of that bus ("port", "ctrl"); the UART's own
// driver is two levels up.
TEST_F(SerialPortDetailsTest, ThePortLayerOfNewerKernelsIsLookedPast) {
  // (the UART's folder, its bus and driver): a PNP UART and a platform one
  const std::vector<std::tuple<std::string, std::string, std::string>> uarts{
      {"sys/devices/pnp0/00:04", "pnp", "serial"}, {"sys/devices/platform/serial8250", "platform", "serial8250"}};
  int number = 1;
  for (const auto& [folder, bus, driver] : uarts) {
    const std::string tty = "ttyS" + std::to_string(number++);
    const fs::path uart = root / folder, ctrl = uart / (tty + ":0"), port = ctrl / (tty + ":0.0");
    fs::create_directories(port);
    fs::create_directories(root / "sys/bus" / bus / "drivers" / driver);
    if (!fs::exists(uart / "driver")) fs::create_directory_symlink(root / "sys/bus" / bus / "drivers" / driver, uart / "driver");
    fs::create_directories(root / "sys/bus/serial-base/drivers/port");
    fs::create_directories(root / "sys/bus/serial-base/drivers/ctrl");
    for (const auto& [dir, layer] : {std::pair{ctrl, "ctrl"}, std::pair{port, "port"}}) {
      fs::create_directory_symlink(root / "sys/bus/serial-base/drivers" / layer, dir / "driver");
      fs::create_directory_symlink(root / "sys/bus/serial-base", dir / "subsystem");
    }
    fs::create_directories(root / "sys/class/tty" / tty);
    fs::create_directory_symlink(port, root / "sys/class/tty" / tty / "device");
    Write(root / "dev" / tty, "");
    EXPECT_EQ(Describe(tty.c_str()).driver, driver) << folder;
  }
  // A serial-base port with nothing bound above it has no driver to name.
  const fs::path bare = root / "sys/devices/virtual/bare:0/bare:0.0";
  fs::create_directories(bare);
  fs::create_directory_symlink(root / "sys/bus/serial-base", bare / "subsystem");
  EXPECT_EQ(posix::DriverOf(bare.string()), "");
}

// The ports listing over a made-up sysfs: the kernel's ttys, each with its device number,
// the serial drivers' numbers in a /proc/tty/drivers listing, and the device nodes.
class SerialPortListTest : public SerialPortDetailsTest {
 protected:
  // A tty named name with device number dev; device: the folder its "device" points at
  // ("" none); type: the 8250 UART type file (-1 none); node: /dev has it.
  void Tty(const std::string& name, const std::string& dev, const std::string& device, int type = -1,
           bool node = true) {
    const fs::path tty = root / "sys/class/tty" / name;
    fs::create_directories(tty);
    Write(tty / "dev", dev + "\n");
    if (!device.empty()) {
      fs::create_directories(root / device);
      fs::create_directory_symlink(root / device, tty / "device");
    }
    if (type >= 0) Write(tty / "type", std::to_string(type) + "\n");
    if (node) {
      std::string path = name;
      std::replace(path.begin(), path.end(), '!', '/');
      fs::create_directories((root / "dev" / path).parent_path());
      Write(root / "dev" / path, "");
    }
  }
  std::vector<std::string> List(const fs::path& drivers) {
    return posix::ListSerialPorts((root / "sys").string(), drivers.string(), (root / "dev").string());
  }
  std::string Dev(const char* name) { return (root / "dev" / name).string(); }
};

TEST_F(SerialPortListTest, EverySerialTtyWithADeviceIsListedAndLegacySlotsWithoutAUartAreNot) {
  fs::remove_all(root / "sys/class/tty");
  fs::remove_all(root / "dev");
  // (name, device number, device folder, 8250 UART type, node in /dev)
  Tty("ttyS0", "4:64", "sys/devices/pnp0/00:04", 4);         // a 16550A on board
  Tty("ttyS1", "4:65", "sys/devices/platform/serial8250", 0);  // a slot with no UART
  Tty("ttyS10", "4:74", "sys/devices/pci0000:00/0000:00:1e.0", 4);
  Tty("ttyS2", "4:66", "sys/devices/pnp0/00:05", 4, false);  // no node in /dev
  Tty("ttyUSB0", "188:0", "sys/devices/usb1/1-1/1-1:1.0/ttyUSB0");
  Tty("ttyACM0", "166:0", "sys/devices/usb1/1-2/1-2:1.0");
  Tty("ttyAMA0", "204:64", "sys/devices/platform/fe201000.serial");
  Tty("ttyXRUSB0", "266:0", "sys/devices/usb1/1-3/1-3:1.0");
  Tty("ttyMI!0", "240:0", "sys/devices/pci0000:00/0000:00:1f.0");  // a node in a folder
  Tty("tty1", "4:1", "");                                         // a virtual console
  Tty("ttyprintk", "5:3", "sys/devices/virtual/misc");             // not a serial driver
  Tty("ttyGS0", "245:0", "");                                      // serial, but no device
  const fs::path drivers = root / "drivers";
  Write(drivers,
        "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
        "/dev/vc/0            /dev/vc/0       4       0 system:vtmaster\n"
        "ttyprintk            /dev/ttyprintk   5       3 console\n"
        "usbserial            /dev/ttyUSB   188 0-511 serial\n"
        "acm                  /dev/ttyACM   166 0-255 serial\n"
        "ttyAMA               /dev/ttyAMA   204 64-77 serial\n"
        "ttyXRUSB             /dev/ttyXRUSB   266 0-7 serial\n"
        "moxa                 /dev/ttyMI    240 0-127 serial\n"
        "g_serial             /dev/ttyGS    245 0-3 serial\n"
        "serial               /dev/ttyS       4 64-111 serial\n"
        "unknown              /dev/tty        4 1-63 console\n");
  EXPECT_EQ(List(drivers), (std::vector<std::string>{Dev("ttyACM0"), Dev("ttyAMA0"), Dev("ttyMI/0"), Dev("ttyS0"),
                                                     Dev("ttyS10"), Dev("ttyUSB0"), Dev("ttyXRUSB0")}));
  // Without a listing of the drivers: the ttys whose device has a driver bound.
  fs::create_directories(root / "sys/bus/usb-serial/drivers/ftdi_sio");
  fs::create_directory_symlink(root / "sys/bus/usb-serial/drivers/ftdi_sio",
                               root / "sys/devices/usb1/1-1/1-1:1.0/ttyUSB0/driver");
  EXPECT_EQ(List(root / "no-such-listing"), std::vector<std::string>{Dev("ttyUSB0")});
}

// Identities resolved over a made-up sysfs at each lookup: an adapter by its serial number
// and by its USB socket, whatever its tty is called now; a name matching nothing; one
// matching two adapters; a device path as it stands.
class PortLookupTest : public SerialPortListTest {
 protected:
  // An FTDI adapter with serial number serial in USB socket socket (its port path), its
  // tty named tty.
  void Adapter(const std::string& socket, const std::string& serial, const std::string& tty) {
    const std::string usb = "sys/devices/pci0000:00/usb1/" + socket;
    Tty(tty, "188:0", usb + "/" + socket + ":1.0/" + tty);
    Write(root / usb / "idVendor", "0403\n");
    Write(root / usb / "idProduct", "6001\n");
    Write(root / usb / "serial", serial + "\n");
    fs::create_directories(root / "sys/bus/usb-serial/drivers/ftdi_sio");
    const fs::path driver = root / usb / (socket + ":1.0") / tty / "driver";
    if (!fs::exists(driver)) fs::create_directory_symlink(root / "sys/bus/usb-serial/drivers/ftdi_sio", driver);
  }
  void Unplug(const std::string& socket, const std::string& tty) {
    fs::remove_all(root / "sys/devices/pci0000:00/usb1" / socket);
    fs::remove_all(root / "sys/class/tty" / tty);
    fs::remove(root / "dev" / tty);
  }
  std::vector<std::string> Find(const std::string& name) {
    return posix::FindPortDevices(name, (root / "sys").string(), (root / "no-listing").string(),
                                  (root / "dev").string());
  }
};

TEST_F(PortLookupTest, AnIdentityLeadsToTheAdaptersTtyOfTheMoment) {
  EXPECT_EQ(Describe("ttyUSB0").usbPort, "1-1");  // the fixture's adapter, A1B2C3 in socket 1-1
  EXPECT_EQ(Describe("ttyS0").usbPort, "");
  Adapter("1-2", "B7", "ttyUSB1");
  using Devices = std::vector<std::string>;
  // (name, the devices it leads to)
  const std::vector<std::pair<std::string, Devices>> plugged{
      {"usb:A1B2C3", {Dev("ttyUSB0")}}, {"usb-port:1-1", {Dev("ttyUSB0")}}, {"usb:B7", {Dev("ttyUSB1")}},
      {"usb-port:1-2", {Dev("ttyUSB1")}}, {"usb:A1B2", {}},  {"usb-port:1-3", {}},
      {"usb:", {"usb:"}},  // no identity: a device name as it stands
      {"/dev/ttyUSB7", {"/dev/ttyUSB7"}}};
  for (const auto& [name, devices] : plugged) EXPECT_EQ(Find(name), devices) << name;

  // Unplugged: nothing; back in another socket under another name (ttyUSB0 taken by then).
  Unplug("1-1", "ttyUSB0");
  EXPECT_EQ(Find("usb:A1B2C3"), Devices{});
  EXPECT_EQ(Find("usb-port:1-1"), Devices{});
  Adapter("1-1", "C9", "ttyUSB0");  // a decoy in the old socket, with the old name
  Adapter("1-4", "A1B2C3", "ttyUSB4");
  EXPECT_EQ(Find("usb:A1B2C3"), Devices{Dev("ttyUSB4")});
  EXPECT_EQ(Find("usb-port:1-1"), Devices{Dev("ttyUSB0")});

  // Two adapters with one serial number: both, and the words that name them.
  Adapter("1-5", "A1B2C3", "ttyUSB5");
  EXPECT_EQ(Find("usb:A1B2C3"), (Devices{Dev("ttyUSB4"), Dev("ttyUSB5")}));
  EXPECT_EQ(AmbiguousPortText("usb:A1B2C3", Find("usb:A1B2C3")),
            "usb:A1B2C3 matches two adapters: " + Dev("ttyUSB4") + " and " + Dev("ttyUSB5"));
}

TEST(ComAlias, TheFirstFourLegacyPortsHaveTheirComNames) {
  // (device, COM name)
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/dev/ttyS0", "COM1"}, {"/dev/ttyS3", "COM4"}, {"/dev/ttyS4", ""}, {"/dev/ttyUSB0", ""}, {"ttyS0", ""}};
  for (const auto& [device, com] : cases) EXPECT_EQ(posix::ComAlias(device), com) << device;
}

}  // namespace
}  // namespace velkano
