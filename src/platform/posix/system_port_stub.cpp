// Placeholder until the real back end lands.
#include "link/port.h"
namespace velkano {
std::unique_ptr<Port> MakeSystemPort() { return nullptr; }
std::vector<std::string> ListSerialPorts() { return {}; }
}  // namespace velkano
