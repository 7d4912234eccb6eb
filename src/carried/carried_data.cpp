#include "carried/carried_data.h"

#include <stdexcept>
#include <string>

#include "carried/embedded_resource.h"

namespace velkano {

namespace {
std::span<const std::uint8_t> Carried(int id, std::size_t size) {
  auto bytes = EmbeddedResource(id);
  if (bytes.size() != size)
    throw std::runtime_error("carried boot payload " + std::to_string(id) + " is " +
                             std::to_string(bytes.size()) + " bytes, not " + std::to_string(size));
  return bytes;
}
}  // namespace

BootPayloads CarriedBootPayloads() {
  BootPayloads payloads;
  for (std::size_t i = 0; i < payloads.blocks.size(); ++i)
    payloads.blocks[i] = Carried(kBootBlock1Resource + static_cast<int>(i), kBootBlockSizes[i]);
  payloads.serviceApp = Carried(kServiceAppResource, kServiceAppSize);
  return payloads;
}

std::span<const std::uint8_t> CarriedCatalog() { return EmbeddedResource(kCatalogResource); }

bool LoadCatalog(PackCatalog& catalog) { return catalog.Load(CarriedCatalog()); }

}  // namespace velkano
