#include "catalog/catalog_file.h"

#include "catalog/catalog_layout.h"
#include "platform/file_system.h"

namespace velkano {

bool ReadCatalogFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& reason) {
  bytes.clear();
  std::string error;
  const auto facts = InspectFile(path, error);
  if (!facts) {
    reason = "cannot read it: " + (error.empty() ? std::string("there is no such file") : error);
    return false;
  }
  if (facts->kind != FileKind::Regular) {
    reason = std::string("it is ") + FileKindText(facts->kind) + ", not a catalogue file";
    return false;
  }
  if (facts->size > kMaxCatalogFileBytes) {
    reason = "it is " + std::to_string(facts->size) + " bytes; a catalogue file is at most " +
             std::to_string(kMaxCatalogFileBytes) + " bytes (64 MB)";
    return false;
  }
  // Opened without blocking and checked again once open: it may have been swapped since.
  if (!ReadRegularFile(path, kMaxCatalogFileBytes, bytes, error)) {
    reason = "cannot read it: " + error;
    return false;
  }
  if (CatalogSound(bytes, reason)) return true;
  bytes.clear();
  return false;
}

bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, std::string& reason) {
  return ReplaceFileDurably(path, bytes, reason);
}

}  // namespace velkano
