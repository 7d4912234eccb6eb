#include "carried/embedded_resource.h"

extern "C" {
#define VELKANO_DECLARE(name) \
  extern const std::uint8_t velkano_##name##_begin[]; \
  extern const std::uint8_t velkano_##name##_end[];
VELKANO_DECLARE(catalog)
VELKANO_DECLARE(boot1)
VELKANO_DECLARE(boot2)
VELKANO_DECLARE(boot3)
VELKANO_DECLARE(boot4)
VELKANO_DECLARE(service_app)
#undef VELKANO_DECLARE
}

namespace velkano {

std::span<const std::uint8_t> EmbeddedResource(int id) {
  auto range = [](const std::uint8_t* begin, const std::uint8_t* end) {
    return std::span<const std::uint8_t>(begin, static_cast<std::size_t>(end - begin));
  };
  switch (id) {
    case kCatalogResource: return range(velkano_catalog_begin, velkano_catalog_end);
    case kBootBlock1Resource: return range(velkano_boot1_begin, velkano_boot1_end);
    case kBootBlock2Resource: return range(velkano_boot2_begin, velkano_boot2_end);
    case kBootBlock3Resource: return range(velkano_boot3_begin, velkano_boot3_end);
    case kBootBlock4Resource: return range(velkano_boot4_begin, velkano_boot4_end);
    case kServiceAppResource: return range(velkano_service_app_begin, velkano_service_app_end);
    default: return {};
  }
}

}  // namespace velkano
