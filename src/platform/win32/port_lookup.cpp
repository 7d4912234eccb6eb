// A COM port's identity from what SetupAPI says of the ports (the serial number of a USB
// adapter where its driver gives one). A COM name is already the adapter's own: Windows
// keeps a COM number per adapter.
#include "platform/port_lookup.h"

#include "link/port_identity.h"

namespace velkano {

std::vector<std::string> FindPortDevices(const std::string& name) {
  if (!IsPortIdentity(name)) return {name};
  return MatchPortDevices(name, DescribeSerialPorts());
}

}  // namespace velkano
