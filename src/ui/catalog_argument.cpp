#include "ui/catalog_argument.h"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "carried/carried_data.h"
#include "catalog/catalog_file.h"

namespace velkano::ui {

namespace {
// Kept for the life of the process: the catalogue points into them.
std::string FileName;
std::vector<std::uint8_t> FileBytes;
}  // namespace

bool TakeCatalogArgument() {
  if (__argc < 2) return true;
  std::string message;
  if (__argc > 2) {
    message = "Velkano takes one argument, a catalogue file; it was given " + std::to_string(__argc - 1) + ".";
  } else {
    std::string reason;
    if (ReadCatalogFile(__argv[1], FileBytes, reason)) {
      FileName = __argv[1];
      return true;
    }
    message = "The catalogue file " + std::string(__argv[1]) + " cannot be used:\n" + reason;
  }
  MessageBoxA(nullptr, message.c_str(), "Error", MB_OK | MB_ICONERROR);
  return false;
}

std::span<const std::uint8_t> CatalogToLoad() {
  return FileName.empty() ? CarriedCatalog() : std::span<const std::uint8_t>(FileBytes);
}

const char* CatalogName() { return FileName.empty() ? "carried" : FileName.c_str(); }

}  // namespace velkano::ui
