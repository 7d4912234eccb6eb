#pragma once
// What the machine's serial ports are, for the operator choosing one.
#include <string>
#include <vector>

namespace velkano {

struct SerialPortDetails {
  std::string name;          // what --port takes: /dev/ttyUSB0, COM3
  std::string driver;        // Linux: the kernel driver (ftdi_sio, cp210x, cdc_acm, serial8250)
  std::string usbId;         // USB vendor:product, "0403:6001"
  std::string serial;        // USB serial number
  std::string product;       // USB product string
  std::vector<std::string> byId;  // Linux: the /dev/serial/by-id links to the port
  std::string friendlyName;  // Windows: the device manager's name
};

// The ports ListSerialPorts() gives, each with what the system says about it; fields the
// system does not know stay empty.
std::vector<SerialPortDetails> DescribeSerialPorts();

namespace posix {
// One Linux port: device is its path (/dev/ttyUSB0); the details come from sysRoot
// (normally /sys) and the links in byIdDir (normally /dev/serial/by-id).
SerialPortDetails DescribeSerialPort(const std::string& device, const std::string& sysRoot,
                                     const std::string& byIdDir);
}  // namespace posix

}  // namespace velkano
