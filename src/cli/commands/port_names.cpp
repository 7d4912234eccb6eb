#include "cli/commands/port_names.h"

#include "platform/file_system.h"
#include "platform/port_lookup.h"

namespace velkano::cli {

bool PortNamesSound(const std::vector<std::string>& ports, std::string& reason) {
  // Each value as the device it leads to now (an identity matching nothing: as given).
  std::vector<std::string> devices;
  for (const std::string& port : ports) {
    const std::vector<std::string> found = FindPortDevices(port);
    if (found.size() > 1) {
      reason = AmbiguousPortText(port, found);
      return false;
    }
    devices.push_back(found.empty() ? port : found.front());
  }
  // Compared in linear time (one set keyed by device), not pair by pair.
  const auto twice = FirstSameFiles(devices);
  if (!twice) return true;
  reason = "--port " + ports[twice->first] + " and --port " + ports[twice->second] + " are the same device";
  return false;
}

}  // namespace velkano::cli
