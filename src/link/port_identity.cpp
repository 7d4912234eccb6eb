#include "link/port_identity.h"

namespace velkano {

PortIdentity ParsePortIdentity(std::string_view name) {
  for (const auto& [prefix, kind] : {std::pair{kUsbSerialPrefix, PortIdentityKind::UsbSerial},
                                     std::pair{kUsbSocketPrefix, PortIdentityKind::UsbSocket}}) {
    if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix)
      return {kind, std::string(name.substr(prefix.size()))};
  }
  return {};
}

}  // namespace velkano
