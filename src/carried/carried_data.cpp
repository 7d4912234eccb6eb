#include "carried/carried_data.h"

#include <stdexcept>
#include <string>

#include "carried/embedded_resource.h"
#include "catalog/catalog_layout.h"

namespace velkano {

namespace {
bool Carried(ResourceLookup lookup, int id, std::size_t size, std::span<const std::uint8_t>& bytes,
             std::string& reason) {
  bytes = lookup(id);
  if (bytes.size() == size) return true;
  reason = "carried boot payload " + std::to_string(id) + " is " + std::to_string(bytes.size()) + " bytes, not " +
           std::to_string(size);
  return false;
}
}  // namespace

std::optional<BootPayloads> BootPayloadsFrom(ResourceLookup lookup, std::string& reason) {
  BootPayloads payloads;
  for (std::size_t i = 0; i < payloads.blocks.size(); ++i)
    if (!Carried(lookup, kBootBlock1Resource + static_cast<int>(i), kBootBlockSizes[i], payloads.blocks[i], reason))
      return std::nullopt;
  if (!Carried(lookup, kServiceAppResource, kServiceAppSize, payloads.serviceApp, reason)) return std::nullopt;
  return payloads;
}

BootPayloads CarriedBootPayloads() {
  std::string reason;
  const auto payloads = BootPayloadsFrom(EmbeddedResource, reason);
  if (!payloads) throw std::logic_error(reason);  // checked at start-up: the program is at fault
  return *payloads;
}

std::span<const std::uint8_t> CarriedCatalog() { return EmbeddedResource(kCatalogResource); }

bool LoadCatalog(PackCatalog& catalog, std::string& reason) { return catalog.Load(CarriedCatalog(), reason); }

bool LoadCatalog(PackCatalog& catalog) { return catalog.Load(CarriedCatalog()); }

bool CarriedDataSound(ResourceLookup lookup, std::string& reason) {
  if (!BootPayloadsFrom(lookup, reason)) return false;
  PackCatalog check;
  if (check.Load(lookup(kCatalogResource), reason)) return true;
  reason = "the carried pack catalogue is damaged: " + reason;
  return false;
}

bool CarriedDataSound(std::string& reason) { return CarriedDataSound(EmbeddedResource, reason); }

}  // namespace velkano
