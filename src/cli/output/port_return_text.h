#pragma once
// The operator's words for a station whose port went away and came back, the same in the
// text and the JSON faces.
#include <string>

namespace velkano::cli {

// "waiting for usb:A1B2C3 to come back"
inline std::string PortLostText(const std::string& port) { return "waiting for " + port + " to come back"; }
// "usb:A1B2C3 is back (/dev/ttyUSB4)"; without the device where it is the port's own name.
inline std::string PortBackText(const std::string& port, const std::string& device) {
  return port + " is back" + (device.empty() || device == port ? "" : " (" + device + ")");
}

}  // namespace velkano::cli
