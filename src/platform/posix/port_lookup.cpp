// An identity resolved from sysfs alone (no udev needed). A station waiting for its
// adapter looks several times a second, so the lookup reads little: each tty's class link
// (one readlink) tells whether a USB device is above it, and only those are read further.
#include "platform/port_lookup.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>

#include "link/port.h"
#include "link/port_identity.h"
#include "platform/posix/sysfs_files.h"

namespace velkano {

namespace posix {
namespace {

// The USB device folder above a tty's device path, as the class link gives it
// (../../devices/pci0000:00/0000:00:04.0/usb1/1-2/1-2:1.0/ttyUSB1/tty/ttyUSB1): the part
// before the first interface ("1-2:1.0") under a bus ("usb1"); "" for a tty not on USB.
std::string UsbDeviceOf(const std::string& link) {
  const auto bus = link.find("/usb");
  if (bus == std::string::npos) return {};
  const auto colon = link.find(':', bus);
  if (colon == std::string::npos) return {};
  const auto interfaceStart = link.rfind('/', colon);
  return interfaceStart == std::string::npos || interfaceStart <= bus ? std::string() : link.substr(0, interfaceStart);
}

// The kernel's virtual consoles (tty, tty0 ... tty63), most of a tty class folder, are
// never on USB: not even their link is read.
bool VirtualConsole(const std::string& tty) {
  return tty.rfind("tty", 0) == 0 && std::all_of(tty.begin() + 3, tty.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<std::string> FindPortDevices(const std::string& name, const std::string& sysRoot,
                                         const std::string& ttyDrivers, const std::string& devRoot) {
  (void)ttyDrivers;  // a tty under a USB serial adapter is a serial one
  const PortIdentity identity = ParsePortIdentity(name);
  if (identity.kind == PortIdentityKind::None) return {name};
  std::vector<std::string> devices;
  const std::string classDir = sysRoot + "/class/tty";
  DIR* ttys = ::opendir(classDir.c_str());
  if (ttys == nullptr) return devices;
  while (const dirent* entry = ::readdir(ttys)) {
    const std::string tty = entry->d_name;
    if (tty.empty() || tty[0] == '.' || VirtualConsole(tty)) continue;
    char target[4096];
    const ssize_t length = ::readlink((classDir + "/" + tty).c_str(), target, sizeof target - 1);
    // A made-up tree (or an old kernel) has folders, not links: its device link then.
    std::string link = length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
    if (link.empty()) {
      const ssize_t n = ::readlink((classDir + "/" + tty + "/device").c_str(), target, sizeof target - 1);
      if (n > 0) link = std::string(target, static_cast<std::size_t>(n));
    }
    std::string usb = UsbDeviceOf(link);
    if (usb.empty()) continue;
    if (usb[0] != '/') usb = classDir + "/" + (length > 0 ? "" : tty + "/") + usb;
    const std::string key = identity.kind == PortIdentityKind::UsbSerial ? ReadFirstLine(usb + "/serial")
                                                                          : usb.substr(usb.rfind('/') + 1);
    if (key.empty() || key != identity.value) continue;
    std::string node = tty;  // sysfs writes a '/' of the node's name as '!'
    std::replace(node.begin(), node.end(), '!', '/');
    if (Exists(devRoot + "/" + node)) devices.push_back(devRoot + "/" + node);
  }
  ::closedir(ttys);
  std::sort(devices.begin(), devices.end());
  return devices;
}

}  // namespace posix

std::vector<std::string> FindPortDevices(const std::string& name) {
  return posix::FindPortDevices(name, "/sys", "/proc/tty/drivers", "/dev");
}

}  // namespace velkano
