#include "shared/phone_outcome.h"

#include <algorithm>
#include <span>

#include "shared/percentile.h"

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

std::optional<PhoneOutcome::RoundTrips> RoundTripFigures(std::vector<std::uint32_t> microseconds) {
  if (microseconds.empty()) return std::nullopt;
  std::sort(microseconds.begin(), microseconds.end());
  const std::span<const std::uint32_t> sorted(microseconds);
  return PhoneOutcome::RoundTrips{MedianOfSorted(sorted) / 1000.0, NearestRankOfSorted(sorted, 95) / 1000.0};
}

}  // namespace velkano
