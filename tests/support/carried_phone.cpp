#include "support/carried_phone.h"

#include <string>

#include "sim/carried_phone.h"

namespace velkano::test {

sim::PhoneConfig CarriedPhoneConfig(sim::Faults faults) {
  sim::PhoneConfig config = sim::PhoneExpectingCarriedPayloads();
  config.eraseMs = 500;
  config.faults = faults;
  return config;
}

std::string Violations(const sim::Phone& phone) {
  std::string all;
  for (const auto& v : phone.Report().violations) all += v + "\n";
  return all;
}

}  // namespace velkano::test
