#include "cli/commands/port_names.h"

#include "platform/file_system.h"
#include "platform/port_lookup.h"

namespace velkano::cli {

std::string PortNamesFault(const std::vector<std::string>& ports) {
  // Each value as the device it leads to now (an identity matching nothing: as given).
  std::vector<std::string> devices;
  for (const std::string& port : ports) {
    const std::vector<std::string> found = FindPortDevices(port);
    if (found.size() > 1) return AmbiguousPortText(port, found);
    devices.push_back(found.empty() ? port : found.front());
  }
  for (std::size_t a = 0; a < ports.size(); ++a)
    for (std::size_t b = a + 1; b < ports.size(); ++b)
      if (SameFile(devices[a], devices[b]))
        return "--port " + ports[a] + " and --port " + ports[b] + " are the same device";
  return {};
}

}  // namespace velkano::cli
