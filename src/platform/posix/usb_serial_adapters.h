#pragma once
// The usual USB serial adapters (FTDI, CP210x, CH340, PL2303) by their USB ids, the udev
// database's properties of a device, and the adapters plugged in that have no tty.
#include <map>
#include <string>
#include <vector>

namespace velkano::posix {

struct AdapterChip {
  const char* name;    // "FTDI"
  const char* module;  // the kernel module that drives it: "ftdi_sio"
};
// The chip of a USB id ("0403:6001"); nullptr for one that is not a known serial adapter.
const AdapterChip* KnownAdapterChip(const std::string& usbId);

// The udev database's properties (its E: lines) of the device numbered "188:0" (c: a
// character device) under udevData (normally /run/udev/data); empty when it has no entry.
std::map<std::string, std::string> UdevProperties(const std::string& udevData, const std::string& deviceNumber);

// A known adapter on the USB with no tty under any of its interfaces.
struct AdapterWithoutTty {
  std::string usbPath;  // "1-2", the kernel's name of its place on the bus
  std::string usbId, product;
  const AdapterChip* chip = nullptr;
  std::string interfaceDriver;  // "" none bound; "usbfs" a program holds it
  bool brailleClaim = false;    // brltty's udev rules took it for a braille display
};
std::vector<AdapterWithoutTty> AdaptersWithoutTty(const std::string& sysRoot, const std::string& udevData);

}  // namespace velkano::posix
