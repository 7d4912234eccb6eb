#include "platform/posix/usb_serial_adapters.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "platform/posix/sysfs_files.h"

namespace velkano::posix {
namespace {

constexpr AdapterChip kFtdi{"FTDI", "ftdi_sio"}, kCp210x{"CP210x", "cp210x"}, kCh340{"CH340", "ch341"},
    kPl2303{"PL2303", "pl2303"};

struct KnownId {
  const char* usbId;
  const AdapterChip* chip;
};
// The ids the usual adapters come with (the same as the udev rule's in the examples).
constexpr std::array kKnownIds{
    KnownId{"0403:6001", &kFtdi},   KnownId{"0403:6010", &kFtdi},   KnownId{"0403:6011", &kFtdi},
    KnownId{"0403:6014", &kFtdi},   KnownId{"0403:6015", &kFtdi},   KnownId{"10c4:ea60", &kCp210x},
    KnownId{"10c4:ea70", &kCp210x}, KnownId{"10c4:ea71", &kCp210x}, KnownId{"1a86:7523", &kCh340},
    KnownId{"1a86:5523", &kCh340},  KnownId{"1a86:7522", &kCh340},  KnownId{"067b:2303", &kPl2303},
    KnownId{"067b:23a3", &kPl2303}, KnownId{"067b:23c3", &kPl2303}, KnownId{"067b:23d3", &kPl2303},
};

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* folder = ::opendir(dir.c_str())) {
    while (const dirent* entry = ::readdir(folder))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    ::closedir(folder);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A tty below an interface: usb-serial's "ttyUSB0" folder, or cdc-acm's "tty/ttyACM0".
bool HasTty(const std::string& interfaceDir) {
  for (const std::string& name : Entries(interfaceDir))
    if (name.rfind("tty", 0) == 0) return true;
  return false;
}

}  // namespace

const AdapterChip* KnownAdapterChip(const std::string& usbId) {
  for (const KnownId& known : kKnownIds)
    if (usbId == known.usbId) return known.chip;
  return nullptr;
}

std::map<std::string, std::string> UdevProperties(const std::string& udevData, const std::string& deviceNumber) {
  std::map<std::string, std::string> properties;
  if (deviceNumber.empty()) return properties;
  std::ifstream file(udevData + "/c" + deviceNumber);
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("E:", 0) != 0) continue;
    const auto equals = line.find('=');
    if (equals != std::string::npos) properties[line.substr(2, equals - 2)] = line.substr(equals + 1);
  }
  return properties;
}

std::vector<AdapterWithoutTty> AdaptersWithoutTty(const std::string& sysRoot, const std::string& udevData) {
  std::vector<AdapterWithoutTty> adapters;
  const std::string devices = sysRoot + "/bus/usb/devices";
  for (const std::string& name : Entries(devices)) {
    if (name.find(':') != std::string::npos) continue;  // an interface, not a device
    const std::string dir = RealPath(devices + "/" + name);
    const std::string usbId = ReadFirstLine(dir + "/idVendor") + ":" + ReadFirstLine(dir + "/idProduct");
    const AdapterChip* chip = KnownAdapterChip(usbId);
    if (dir.empty() || chip == nullptr) continue;
    AdapterWithoutTty adapter{name, usbId, ReadFirstLine(dir + "/product"), chip, "", false};
    bool tty = false;
    for (const std::string& child : Entries(dir)) {
      if (child.rfind(name + ":", 0) != 0) continue;
      if (HasTty(dir + "/" + child)) tty = true;
      const std::string driver = RealPath(dir + "/" + child + "/driver");
      if (!driver.empty() && adapter.interfaceDriver.empty())
        adapter.interfaceDriver = driver.substr(driver.find_last_of('/') + 1);
    }
    if (tty) continue;
    adapter.brailleClaim = UdevProperties(udevData, ReadFirstLine(dir + "/dev")).count("BRLTTY_BRAILLE_DRIVER") != 0;
    adapters.push_back(adapter);
  }
  return adapters;
}

}  // namespace velkano::posix
