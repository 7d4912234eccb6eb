// The COM ports with the device manager's friendly names ("USB Serial Port (COM3)"), and
// for a USB adapter its vendor and product ids and serial number, read from its device
// instance id (USB\VID_0403&PID_6001\A1B2C3; FTDIBUS\VID_0403+PID_6001+A1B2C3A\0000)
// or, for a function of a composite device, its parent's.
#include "platform/serial_port_details.h"

#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>
#include <cfgmgr32.h>

#include <cctype>
#include <cstring>
#include <map>

#include "link/port.h"

namespace velkano {

namespace {

struct ComDevice {
  std::string friendlyName, usbId, serial;
};

std::string InstanceId(DEVINST instance) {
  char id[MAX_DEVICE_ID_LEN + 1] = "";
  return CM_Get_Device_IDA(instance, id, sizeof id, 0) == CR_SUCCESS ? std::string(id) : std::string();
}

std::string Hex4After(const std::string& id, const char* tag) {
  const auto at = id.find(tag);
  if (at == std::string::npos || id.size() < at + std::strlen(tag) + 4) return {};
  std::string hex = id.substr(at + std::strlen(tag), 4);
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

// The USB ids and serial number an instance id gives ("" where it gives none: Windows
// makes up the last part, with '&' in it, for a device without a serial number).
void ReadUsbIds(const std::string& id, ComDevice& into) {
  const std::string vendor = Hex4After(id, "VID_"), product = Hex4After(id, "PID_");
  if (vendor.empty() || product.empty()) return;
  into.usbId = vendor + ":" + product;
  if (id.rfind("FTDIBUS\\", 0) == 0) {  // FTDIBUS\VID_0403+PID_6001+A1B2C3A\0000: the port letter last
    const auto plus = id.rfind('+'), slash = id.rfind('\\');
    if (plus != std::string::npos && slash != std::string::npos && slash > plus + 2)
      into.serial = id.substr(plus + 1, slash - plus - 2);
    return;
  }
  const std::string last = id.substr(id.rfind('\\') + 1);
  if (id.rfind("USB\\", 0) == 0 && last.find('&') == std::string::npos) into.serial = last;
}

// The present ports' devices, by their COM names.
std::map<std::string, ComDevice> ComDevices() {
  std::map<std::string, ComDevice> names;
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
    ComDevice& com = names[portName];
    if (SetupDiGetDeviceRegistryPropertyA(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                          reinterpret_cast<BYTE*>(friendly), sizeof friendly - 1, nullptr))
      com.friendlyName = friendly;
    ReadUsbIds(InstanceId(device.DevInst), com);
    DEVINST parent = 0;  // a function of a composite device (USB\VID_..&MI_00): the serial is its parent's
    if (com.serial.empty() && !com.usbId.empty() && CM_Get_Parent(&parent, device.DevInst, 0) == CR_SUCCESS) {
      ComDevice above;
      ReadUsbIds(InstanceId(parent), above);
      if (above.usbId == com.usbId) com.serial = above.serial;
    }
  }
  SetupDiDestroyDeviceInfoList(devices);
  return names;
}

}  // namespace

std::vector<SerialPortDetails> DescribeSerialPorts() {
  const auto found = ComDevices();
  std::vector<SerialPortDetails> ports;
  for (const std::string& name : ListSerialPorts()) {
    SerialPortDetails details;
    details.name = name;
    details.com = name;
    if (const auto com = found.find(name); com != found.end()) {
      details.friendlyName = com->second.friendlyName;
      details.usbId = com->second.usbId;
      details.serial = com->second.serial;
    }
    ports.push_back(details);
  }
  return ports;
}

}  // namespace velkano
