// The COM ports with the device manager's friendly names ("USB Serial Port (COM3)").
#include "platform/serial_port_details.h"

#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>

#include <map>

#include "link/port.h"

namespace velkano {

namespace {

// Friendly names of the present ports' devices, by their COM names.
std::map<std::string, std::string> FriendlyNames() {
  std::map<std::string, std::string> names;
  const HDEVINFO devices = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return names;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
    char portName[64] = "";
    const HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    DWORD size = sizeof portName - 1, type = 0;
    const bool named = RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(portName), &size) ==
                           ERROR_SUCCESS && type == REG_SZ;
    RegCloseKey(key);
    if (!named) continue;
    portName[std::min<DWORD>(size, sizeof portName - 1)] = '\0';
    char friendly[256] = "";
    if (SetupDiGetDeviceRegistryPropertyA(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                          reinterpret_cast<BYTE*>(friendly), sizeof friendly - 1, nullptr))
      names[portName] = friendly;
  }
  SetupDiDestroyDeviceInfoList(devices);
  return names;
}

}  // namespace

std::vector<SerialPortDetails> DescribeSerialPorts() {
  const auto friendly = FriendlyNames();
  std::vector<SerialPortDetails> ports;
  for (const std::string& name : ListSerialPorts()) {
    SerialPortDetails details;
    details.name = name;
    details.com = name;
    if (const auto found = friendly.find(name); found != friendly.end()) details.friendlyName = found->second;
    ports.push_back(details);
  }
  return ports;
}

}  // namespace velkano
