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
  std::string usbPort;       // Linux: the USB device's port path ("1-1.4"), for usb-port:
  std::vector<std::string> byId;  // Linux: the /dev/serial/by-id links to the port
  std::string friendlyName;  // Windows: the device manager's name
  std::string com;           // the COM name --port also takes for it: "COM3" for /dev/ttyS2
};

// The ports ListSerialPorts() gives, each with what the system says about it; fields the
// system does not know stay empty.
std::vector<SerialPortDetails> DescribeSerialPorts();

namespace posix {
// The serial ports under sysRoot (normally /sys): every class/tty entry with a device
// behind it whose device number belongs to a serial driver of ttyDrivers (normally
// /proc/tty/drivers; when it cannot be read, any device with a driver bound), and with
// a node in devRoot; legacy 8250 slots of unknown UART type left out. Sorted by kind,
// then number.
std::vector<std::string> ListSerialPorts(const std::string& sysRoot, const std::string& ttyDrivers,
                                         const std::string& devRoot);
// "COM1" to "COM4" for the device paths /dev/ttyS0 to /dev/ttyS3 (the first legacy
// ports, as --port takes them), else "".
std::string ComAlias(const std::string& device);
// The kernel driver of the device at deviceDir (a tty's "device" link), past the serial
// "port" layer of newer kernels; "" when none is bound.
std::string DriverOf(const std::string& deviceDir);
// One Linux port: device is its path (/dev/ttyUSB0); the details come from sysRoot
// (normally /sys) and the links in byIdDir (normally /dev/serial/by-id; "" for none).
SerialPortDetails DescribeSerialPort(const std::string& device, const std::string& sysRoot,
                                     const std::string& byIdDir);
}  // namespace posix

}  // namespace velkano
