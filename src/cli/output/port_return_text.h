#pragma once
// The operator's words for a station whose port went away and came back, the same in the
// text and the JSON faces.
#include <string>

#include "shared/station_observer.h"

namespace velkano::cli {

// "waiting for usb:A1B2C3 to come back"
inline std::string PortLostText(const std::string& port) { return "waiting for " + port + " to come back"; }
// Why a station waits for its port: "waiting for usb:A1B2C3 to come back" (it went away),
// "waiting for /dev/ttyUSB0: in use by minicom (PID 4242)", "... : not found".
// Why a port would not open: "not found", "in use by minicom (PID 4242)", ...
inline std::string PortWaitReason(const PortWait& wait) {
  switch (wait.fault) {
    case PortFault::Gone: return "gone";
    case PortFault::NoSuchDevice: return "not found";
    case PortFault::AccessDenied: return "no permission";
    case PortFault::NotSerial: return "not a serial port";
    case PortFault::InUse:
      if (!wait.holder) return "in use by another program";
      return "in use by " + (wait.holder->program.empty() ? std::string("a program") : wait.holder->program) +
             " (PID " + std::to_string(wait.holder->pid) + ")";
    case PortFault::Other: break;
  }
  return "it does not open";
}
inline std::string PortWaitText(const PortWait& wait) {
  if (wait.fault == PortFault::Gone) return PortLostText(wait.port);
  return "waiting for " + wait.port + ": " + PortWaitReason(wait);
}
// "usb:A1B2C3 is back (/dev/ttyUSB4)"; without the device where it is the port's own name.
inline std::string PortBackText(const std::string& port, const std::string& device) {
  return port + " is back" + (device.empty() || device == port ? "" : " (" + device + ")");
}

}  // namespace velkano::cli
