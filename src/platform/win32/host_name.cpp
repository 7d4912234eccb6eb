#include "platform/host_name.h"

#include <windows.h>

namespace velkano {

std::string HostName() {
  // The DNS host name, as the other PCs of the site know the machine (MAX_COMPUTERNAME_LENGTH
  // covers only the NetBIOS name, so ask for the size first).
  DWORD size = 0;
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  if (size == 0) return "unknown";
  std::wstring wide(size, L'\0');
  if (!GetComputerNameExW(ComputerNameDnsHostname, wide.data(), &size) || size == 0) return "unknown";
  wide.resize(size);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return "unknown";
  std::string name(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), name.data(), bytes, nullptr, nullptr);
  return name;
}

}  // namespace velkano
