// An identity resolved from sysfs alone (no udev needed): the serial ports the kernel has,
// each with the USB device above its tty.
#include "platform/port_lookup.h"

#include "link/port.h"
#include "link/port_identity.h"

namespace velkano {

namespace posix {

std::vector<std::string> FindPortDevices(const std::string& name, const std::string& sysRoot,
                                         const std::string& ttyDrivers, const std::string& devRoot) {
  if (!IsPortIdentity(name)) return {name};
  std::vector<SerialPortDetails> ports;
  for (const std::string& device : ListSerialPorts(sysRoot, ttyDrivers, devRoot))
    ports.push_back(DescribeSerialPort(device, sysRoot, ""));  // no links needed to match
  return MatchPortDevices(name, ports);
}

}  // namespace posix

std::vector<std::string> FindPortDevices(const std::string& name) {
  return posix::FindPortDevices(name, "/sys", "/proc/tty/drivers", "/dev");
}

}  // namespace velkano
