// A Linux serial port's details from sysfs: the tty's device, its driver, and the USB
// device above it (vendor, product, serial number, product string); and the udev links
// in /dev/serial/by-id that point at the port.
#include "platform/serial_port_details.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>

#include "link/port.h"
#include "platform/posix/posix_port.h"
#include "platform/posix/sysfs_files.h"

namespace velkano {

namespace posix {
namespace {

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string DriverOf(const std::string& deviceDir) {
  // Kernels with the serial "port" layer put a serial-base port and controller device
  // between the tty and the UART: their drivers are "port" and "ctrl", the UART's is above.
  std::string dir = RealPath(deviceDir);
  while (!dir.empty() && BaseName(RealPath(dir + "/subsystem")) == "serial-base")
    dir = dir.substr(0, dir.find_last_of('/'));
  return dir.empty() ? std::string() : BaseName(RealPath(dir + "/driver"));
}

std::string ComAlias(const std::string& device) {
  for (int number = 1; number <= 4; ++number) {
    const std::string com = "COM" + std::to_string(number);
    if (DevicePath(com) == device) return com;
  }
  return "";
}

SerialPortDetails DescribeSerialPort(const std::string& device, const std::string& sysRoot,
                                     const std::string& byIdDir) {
  SerialPortDetails details;
  details.name = device;
  details.com = ComAlias(device);
  const std::string tty = sysRoot + "/class/tty/" + BaseName(device) + "/device";
  details.driver = DriverOf(tty);

  // The USB device is the nearest folder above the tty's device with a vendor id.
  const std::string root = RealPath(sysRoot);
  for (std::string dir = RealPath(tty); !dir.empty() && dir.size() > root.size();
       dir = dir.substr(0, dir.find_last_of('/'))) {
    const std::string vendor = ReadFirstLine(dir + "/idVendor");
    if (vendor.empty()) continue;
    details.usbId = vendor + ":" + ReadFirstLine(dir + "/idProduct");
    details.serial = ReadFirstLine(dir + "/serial");
    details.product = ReadFirstLine(dir + "/product");
    details.usbPort = BaseName(dir);  // the kernel names a USB device by its port path
    break;
  }

  const std::string target = RealPath(device);
  if (DIR* links = byIdDir.empty() ? nullptr : ::opendir(byIdDir.c_str())) {
    while (const dirent* entry = ::readdir(links)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (!target.empty() && RealPath(byIdDir + "/" + name) == target) details.byId.push_back(byIdDir + "/" + name);
    }
    ::closedir(links);
  }
  std::sort(details.byId.begin(), details.byId.end());
  return details;
}

}  // namespace posix

std::vector<SerialPortDetails> DescribeSerialPorts() {
  std::vector<SerialPortDetails> ports;
  for (const std::string& device : ListSerialPorts())
    ports.push_back(posix::DescribeSerialPort(device, "/sys", "/dev/serial/by-id"));
  return ports;
}

}  // namespace velkano
