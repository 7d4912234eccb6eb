#include "platform/host_name.h"

#include <unistd.h>

#include <climits>

namespace velkano {

std::string HostName() {
  // HOST_NAME_MAX is 64 on Linux; the name is not terminated when it was cut.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
  return name;
}

}  // namespace velkano
