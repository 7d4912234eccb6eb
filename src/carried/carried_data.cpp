#include "carried/carried_data.h"

#include <stdexcept>
#include <string>

#include "carried/embedded_resource.h"
#include "catalog/catalog_layout.h"

namespace velkano {

namespace {
std::span<const std::uint8_t> Carried(ResourceLookup lookup, int id, std::size_t size) {
  auto bytes = lookup(id);
  if (bytes.size() != size)
    throw std::runtime_error("carried boot payload " + std::to_string(id) + " is " +
                             std::to_string(bytes.size()) + " bytes, not " + std::to_string(size));
  return bytes;
}
}  // namespace

BootPayloads BootPayloadsFrom(ResourceLookup lookup) {
  BootPayloads payloads;
  for (std::size_t i = 0; i < payloads.blocks.size(); ++i)
    payloads.blocks[i] = Carried(lookup, kBootBlock1Resource + static_cast<int>(i), kBootBlockSizes[i]);
  payloads.serviceApp = Carried(lookup, kServiceAppResource, kServiceAppSize);
  return payloads;
}

BootPayloads CarriedBootPayloads() { return BootPayloadsFrom(EmbeddedResource); }

std::span<const std::uint8_t> CarriedCatalog() { return EmbeddedResource(kCatalogResource); }

bool LoadCatalog(PackCatalog& catalog) { return catalog.Load(CarriedCatalog()); }

std::string CarriedDataFault(ResourceLookup lookup) {
  try {
    BootPayloadsFrom(lookup);
  } catch (const std::runtime_error& fault) {
    return fault.what();
  }
  const auto catalog = lookup(kCatalogResource);
  PackCatalog check;
  if (!check.Load(catalog)) return "the carried pack catalogue is damaged: " + CatalogFault(catalog);
  return "";
}

std::string CarriedDataFault() { return CarriedDataFault(EmbeddedResource); }

}  // namespace velkano
