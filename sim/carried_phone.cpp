#include "sim/carried_phone.h"

#include "carried/carried_data.h"

namespace velkano::sim {

PhoneConfig PhoneExpectingCarriedPayloads() {
  const BootPayloads payloads = CarriedBootPayloads();
  PhoneConfig config;
  for (const auto& block : payloads.blocks) config.bootBlocks.emplace_back(block.begin(), block.end());
  config.serviceApp.assign(payloads.serviceApp.begin(), payloads.serviceApp.end());
  return config;
}

}  // namespace velkano::sim
