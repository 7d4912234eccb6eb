#include "support/carried_phone.h"

#include "carried/carried_data.h"

namespace velkano::test {

sim::PhoneConfig CarriedPhoneConfig(sim::Faults faults) {
  const BootPayloads payloads = CarriedBootPayloads();
  sim::PhoneConfig config;
  for (const auto& block : payloads.blocks) config.bootBlocks.emplace_back(block.begin(), block.end());
  config.serviceApp.assign(payloads.serviceApp.begin(), payloads.serviceApp.end());
  config.eraseMs = 500;
  config.faults = faults;
  return config;
}

}  // namespace velkano::test
