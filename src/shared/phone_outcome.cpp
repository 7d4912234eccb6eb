#include "shared/phone_outcome.h"

#include <algorithm>

namespace velkano {

const char* ResultWord(PhoneResult result) {
  switch (result) {
    case PhoneResult::Flashed: return "flashed";
    case PhoneResult::NoPack: return "no-pack";
    case PhoneResult::Failed: return "failed";
  }
  return "";
}

const char* StageWord(PhoneStage stage) {
  switch (stage) {
    case PhoneStage::Ignition: return "ignition";
    case PhoneStage::Boot: return "boot";
    case PhoneStage::Service: return "service";
    case PhoneStage::Info: return "info";
    case PhoneStage::Erase: return "erase";
    case PhoneStage::Upload: return "upload";
    case PhoneStage::Closing: return "closing";
  }
  return "";
}

// The median of an even count is the mean of the middle two; the 95th percentile is the
// nearest rank (the smallest round trip that at least 95 % do not exceed).
std::optional<PhoneOutcome::RoundTrips> RoundTripFigures(std::vector<std::uint32_t> microseconds) {
  if (microseconds.empty()) return std::nullopt;
  std::sort(microseconds.begin(), microseconds.end());
  const std::size_t n = microseconds.size();
  const double middle = n % 2 == 1 ? microseconds[n / 2]
                                   : (static_cast<double>(microseconds[n / 2 - 1]) + microseconds[n / 2]) / 2;
  const std::size_t rank95 = (n * 95 + 99) / 100;  // ceil(0.95 n), at least 1
  return PhoneOutcome::RoundTrips{middle / 1000.0, microseconds[rank95 - 1] / 1000.0};
}

}  // namespace velkano
