#include "sim/wire_time.h"

#include <algorithm>

namespace velkano::sim {

namespace {
std::uint64_t CeilUs(std::uint64_t ns) { return (ns + 999) / 1000; }
}  // namespace

std::uint64_t WireTime::ByteNs(std::uint32_t baud) {
  return LineTimeNs(1, baud);
}

std::uint64_t WireTime::Carry(std::uint64_t atUs, std::uint32_t baud) {
  freeNs_ = std::max(atUs * 1000, freeNs_) + ByteNs(baud);
  return CeilUs(freeNs_);
}

std::uint64_t WireTime::Through(std::uint64_t atUs, std::uint32_t baud) const {
  return CeilUs(std::max(atUs * 1000, freeNs_) + ByteNs(baud));
}

}  // namespace velkano::sim
