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
  // Compared in linear time (one set keyed by device), not pair by pair.
  const auto twice = FirstSameFiles(devices);
  if (!twice) return {};
  return "--port " + ports[twice->first] + " and --port " + ports[twice->second] + " are the same device";
}

}  // namespace velkano::cli
