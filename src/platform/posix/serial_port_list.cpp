// The serial ports worth offering: on-board UARTs that have hardware behind them, USB
// serial adapters and USB modems (CDC ACM).
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "link/port.h"

namespace velkano {
namespace {

// "ttyS12" -> ("ttyS", 12); false when the name is not one of the known kinds.
bool SplitName(const std::string& name, std::string& kind, unsigned long& number) {
  for (const char* prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
    const std::string p = prefix;
    if (name.size() <= p.size() || name.compare(0, p.size(), p) != 0) continue;
    const std::string digits = name.substr(p.size());
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), isDigit)) return false;
    kind = p;
    number = std::stoul(digits);
    return true;
  }
  return false;
}

// The kernel registers a ttyS node for every possible 8250 slot; only those with a UART
// found behind them have a type other than unknown (0).
bool HasUart(const std::string& name) {
  std::ifstream typeFile("/sys/class/tty/" + name + "/type");
  int type = 0;
  if (typeFile >> type) return type != PORT_UNKNOWN;
  const int fd = ::open(("/dev/" + name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct serial{};
  const bool known = ::ioctl(fd, TIOCGSERIAL, &serial) == 0 && serial.type != PORT_UNKNOWN;
  ::close(fd);
  return known;
}

}  // namespace

std::vector<std::string> ListSerialPorts() {
  struct Found {
    std::string kind;
    unsigned long number;
    std::string path;
  };
  std::vector<Found> found;
  if (DIR* dev = ::opendir("/dev")) {
    while (const dirent* entry = ::readdir(dev)) {
      const std::string name = entry->d_name;
      std::string kind;
      unsigned long number = 0;
      if (!SplitName(name, kind, number)) continue;
      struct stat info;
      if (::stat(("/dev/" + name).c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) continue;
      if (kind == "ttyS" && !HasUart(name)) continue;
      found.push_back({kind, number, "/dev/" + name});
    }
    ::closedir(dev);
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return std::tie(a.kind, a.number) < std::tie(b.kind, b.number);
  });
  std::vector<std::string> paths;
  for (auto& f : found) paths.push_back(std::move(f.path));
  return paths;
}

}  // namespace velkano
