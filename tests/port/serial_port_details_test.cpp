// A Linux port's details read from a made-up sysfs tree and by-id folder laid out as the
// kernel and udev lay them out: a USB serial adapter, an on-board UART, and a device that
// sysfs does not know.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

}  // namespace
}  // namespace velkano
