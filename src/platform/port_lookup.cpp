#include "platform/port_lookup.h"

#include "link/port_identity.h"

namespace velkano {

std::vector<std::string> MatchPortDevices(const std::string& name, const std::vector<SerialPortDetails>& ports) {
  const PortIdentity identity = ParsePortIdentity(name);
  if (identity.kind == PortIdentityKind::None) return {name};
  std::vector<std::string> devices;
  for (const SerialPortDetails& p : ports) {
    const std::string& key = identity.kind == PortIdentityKind::UsbSerial ? p.serial : p.usbPort;
    if (!key.empty() && key == identity.value) devices.push_back(p.name);
  }
  return devices;
}

std::string AmbiguousPortText(const std::string& name, const std::vector<std::string>& devices) {
  std::string list;
  for (std::size_t i = 0; i < devices.size(); ++i)
    list += (i == 0 ? "" : i + 1 == devices.size() ? " and " : ", ") + devices[i];
  const std::string count = devices.size() == 2 ? "two" : std::to_string(devices.size());
  return name + " matches " + count + " adapters: " + list;
}

}  // namespace velkano
