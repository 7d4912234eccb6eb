#include "support/virtual_port.h"

#include <algorithm>

namespace velkano::test {

void VirtualPort::Arrive(std::vector<std::uint8_t> bytes, std::uint64_t delayMs, std::uint64_t gapMs) {
  std::uint64_t atUs = std::max(nowUs_ + delayMs * 1000, incoming_.LastAt());
  for (std::uint8_t b : bytes) {
    incoming_.Arrive(atUs, b);
    atUs += gapMs * 1000;
  }
}

}  // namespace velkano::test
