// The COM ports the system knows: those with a DOS device name.
#include <windows.h>

#include <string>
#include <vector>

#include "link/port.h"

namespace velkano {

std::vector<std::string> ListSerialPorts() {
  std::vector<std::string> names;
  char target[1024];
  for (int number = 1; number <= 255; ++number) {
    const std::string name = "COM" + std::to_string(number);
    if (QueryDosDeviceA(name.c_str(), target, sizeof target) != 0) names.push_back(name);
  }
  return names;
}

}  // namespace velkano
