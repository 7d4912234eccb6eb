#include "ui/version_option.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "carried/build_identity.h"
#include "shared/version.h"

namespace velkano::ui {

bool AsksForVersion(const std::vector<std::string>& words) {
  return std::find(words.begin(), words.end(), "--version") != words.end();
}

void ShowVersion() {
  const std::string text = std::string(kProductName) + " " + kVersion + "\n" + BuildIdentityLines();
  // A window program has no console of its own: a redirected output is there as it is,
  // a console window it was started from must be attached first.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS))
    out = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD written = 0;
  if (out != nullptr && out != INVALID_HANDLE_VALUE &&
      WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
    return;
  MessageBoxA(nullptr, text.c_str(), kProductName, MB_OK);
}

}  // namespace velkano::ui
