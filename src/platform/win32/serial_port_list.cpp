// The COM ports present: those in the registry's list of serial devices (SERIALCOMM, where
// the drivers of USB adapters enter theirs) and those with a DOS device name, in numeric order.
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "link/port.h"

namespace velkano {
namespace {

constexpr int kHighestComNumber = 255;

// 7 for "COM7"; 0 for a name that is not COM and a number from 1 to 255 without a leading zero.
int ComNumber(const std::string& name) {
  if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0 || name[3] == '0') return 0;
  int number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    number = number * 10 + (name[i] - '0');
  }
  return number <= kHighestComNumber ? number : 0;
}

void AddRegisteredPorts(std::set<int>& numbers) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return;
  for (DWORD index = 0;; ++index) {
    char valueName[256];
    DWORD nameSize = sizeof valueName;
    char data[32];
    DWORD dataSize = sizeof data - 1;  // room for a terminator the value may lack
    DWORD type = 0;
    const LONG status = RegEnumValueA(key, index, valueName, &nameSize, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &dataSize);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;  // too long for a COM name, or no text
    data[dataSize] = '\0';
    if (const int number = ComNumber(data)) numbers.insert(number);
  }
  RegCloseKey(key);
}

}  // namespace

std::vector<std::string> ListSerialPorts() {
  std::set<int> numbers;
  AddRegisteredPorts(numbers);
  char target[1024];
  for (int number = 1; number <= kHighestComNumber; ++number) {
    const std::string name = "COM" + std::to_string(number);
    if (QueryDosDeviceA(name.c_str(), target, sizeof target) != 0) numbers.insert(number);
  }
  std::vector<std::string> names;
  for (int number : numbers) names.push_back("COM" + std::to_string(number));
  return names;
}

}  // namespace velkano
