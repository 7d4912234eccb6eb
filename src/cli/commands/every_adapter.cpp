#include "cli/commands/every_adapter.h"

#include <algorithm>
#include <map>

#include "link/port_identity.h"
#include "platform/file_system.h"
#include "platform/port_lookup.h"
#include "platform/serial_port_details.h"

namespace velkano::cli {

std::vector<std::string> NewAdapterSockets(const std::vector<PortGiven>& known) {
  std::vector<std::string> knownDevices;
  for (const PortGiven& port : known)
    for (const std::string& device : FindPortDevices(port.name)) knownDevices.push_back(device);
  // Each socket's ttys: a socket with two (a two-port adapter) is no one station's.
  std::map<std::string, int> ttysIn;
  std::vector<std::pair<std::string, std::string>> adapters;  // (station name, its device)
  for (const SerialPortDetails& p : DescribeSerialPorts()) {
    if (!p.usbPort.empty()) {
      ++ttysIn[p.usbPort];
      adapters.emplace_back(std::string(kUsbSocketPrefix) + p.usbPort, p.name);
    } else if (!p.usbId.empty() && !IsPortIdentity(p.name)) {
      adapters.emplace_back(p.name, p.name);  // Windows: the adapter's COM port
    }
  }
  std::vector<std::string> found;
  for (const auto& adapter : adapters) {
    // Named, not bound: a structured binding cannot be captured by the lambdas below (C++20).
    const std::string& name = adapter.first;
    const std::string& device = adapter.second;
    const bool socket = name.starts_with(kUsbSocketPrefix);
    if (socket && ttysIn[name.substr(kUsbSocketPrefix.size())] > 1) continue;
    const bool taken = std::any_of(known.begin(), known.end(), [&](const PortGiven& p) { return p.name == name; }) ||
                       std::any_of(knownDevices.begin(), knownDevices.end(),
                                   [&](const std::string& d) { return d == device || SameFile(d, device); });
    if (!taken) found.push_back(name);
  }
  return found;
}

}  // namespace velkano::cli
