#pragma once
// Where a port name leads now. A device name leads to its device; an identity
// ("usb:SERIAL", "usb-port:PATH") to every serial device of the adapters it matches, as
// the system describes them at this moment: none (not plugged in), one, or several (two
// adapters with one serial number) that the name cannot choose between.
#include <string>
#include <vector>

#include "platform/serial_port_details.h"

namespace velkano {

// The devices name matches among ports (the serial ports and their details); a device
// name or path, as it stands.
std::vector<std::string> MatchPortDevices(const std::string& name, const std::vector<SerialPortDetails>& ports);

// The same over the machine's ports now; an identity's answer is looked up afresh at
// every call.
std::vector<std::string> FindPortDevices(const std::string& name);

// The words for an identity that matches more than one device: "usb:A1 matches two
// adapters: /dev/ttyUSB0 and /dev/ttyUSB3".
std::string AmbiguousPortText(const std::string& name, const std::vector<std::string>& devices);

namespace posix {
// FindPortDevices over a sysfs tree, a drivers listing and a device folder (normally
// /sys, /proc/tty/drivers and /dev).
std::vector<std::string> FindPortDevices(const std::string& name, const std::string& sysRoot,
                                         const std::string& ttyDrivers, const std::string& devRoot);
}  // namespace posix

}  // namespace velkano
