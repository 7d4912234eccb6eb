// The serial ports worth offering: every tty the kernel has a serial driver for and a
// device behind (on-board UARTs, USB serial adapters and modems, AMBA UARTs, multiport
// cards), except legacy 8250 slots that have no UART behind them.
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "link/port.h"
#include "platform/posix/sysfs_files.h"
#include "platform/serial_port_details.h"

namespace velkano {
namespace posix {
namespace {

// A range of device numbers that a tty driver of the serial kind owns.
struct SerialRange {
  unsigned major, firstMinor, lastMinor;
};

// The serial drivers' numbers from a /proc/tty/drivers listing ("name /dev/ttyS 4 64-111
// serial"); false when it cannot be read.
bool ReadSerialRanges(const std::string& path, std::vector<SerialRange>& ranges) {
  std::ifstream file(path);
  if (!file) return false;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string name, node, minors, type;
    unsigned major = 0;
    if (!(fields >> name >> node >> major >> minors >> type) || type != "serial") continue;
    SerialRange range{major, 0, 0};
    const auto dash = minors.find('-');
    try {
      range.firstMinor = static_cast<unsigned>(std::stoul(minors.substr(0, dash)));
      range.lastMinor = dash == std::string::npos ? range.firstMinor : static_cast<unsigned>(std::stoul(minors.substr(dash + 1)));
    } catch (const std::exception&) {
      continue;
    }
    ranges.push_back(range);
  }
  return true;
}

// The tty's driver is a serial one: its "major:minor" in a serial range (without a
// listing of drivers: its device has a driver bound).
bool SerialDriver(const std::string& ttyDir, const std::vector<SerialRange>* ranges) {
  if (ranges == nullptr) return Exists(ttyDir + "/device/driver");
  unsigned major = 0, minor = 0;
  char colon = 0;
  std::istringstream numbers(ReadFirstLine(ttyDir + "/dev"));
  if (!(numbers >> major >> colon >> minor) || colon != ':') return false;
  return std::any_of(ranges->begin(), ranges->end(), [&](const SerialRange& r) {
    return r.major == major && minor >= r.firstMinor && minor <= r.lastMinor;
  });
}

// The kernel registers a tty for every possible 8250 slot; only those with a UART found
// behind them have a type other than unknown (0). A tty without the type file is no 8250.
bool LegacySlotWithoutUart(const std::string& ttyDir, const std::string& device) {
  std::ifstream typeFile(ttyDir + "/type");
  int type = 0;
  if (typeFile >> type) return type == PORT_UNKNOWN;
  if (device.find("/ttyS") == std::string::npos) return false;
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  serial_struct serial{};
  const bool unknown = ::ioctl(fd, TIOCGSERIAL, &serial) == 0 && serial.type == PORT_UNKNOWN;
  ::close(fd);
  return unknown;
}

// "ttyUSB12" -> ("ttyUSB", 12, name): ports of a kind together, by number.
std::tuple<std::string, unsigned long, std::string> SortKey(const std::string& name) {
  std::size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  const std::string number = name.substr(digits).substr(0, 9);
  return {name.substr(0, digits), number.empty() ? 0 : std::stoul(number), name};
}

}  // namespace

std::vector<std::string> ListSerialPorts(const std::string& sysRoot, const std::string& ttyDrivers,
                                         const std::string& devRoot) {
  std::vector<SerialRange> ranges;
  const bool listed = ReadSerialRanges(ttyDrivers, ranges);
  std::vector<std::string> names;
  const std::string classDir = sysRoot + "/class/tty";
  if (DIR* ttys = ::opendir(classDir.c_str())) {
    while (const dirent* entry = ::readdir(ttys)) {
      const std::string name = entry->d_name;
      if (name.empty() || name[0] == '.') continue;
      const std::string ttyDir = classDir + "/" + name;
      if (!Exists(ttyDir + "/device") || !SerialDriver(ttyDir, listed ? &ranges : nullptr)) continue;
      std::string node = name;  // sysfs writes a '/' of the node's name as '!'
      std::replace(node.begin(), node.end(), '!', '/');
      const std::string device = devRoot + "/" + node;
      if (!Exists(device) || LegacySlotWithoutUart(ttyDir, device)) continue;
      names.push_back(name);
    }
    ::closedir(ttys);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return SortKey(a) < SortKey(b); });
  std::vector<std::string> paths;
  for (std::string& name : names) {
    std::replace(name.begin(), name.end(), '!', '/');
    paths.push_back(devRoot + "/" + name);
  }
  return paths;
}

}  // namespace posix

std::vector<std::string> ListSerialPorts() { return posix::ListSerialPorts("/sys", "/proc/tty/drivers", "/dev"); }

}  // namespace velkano
