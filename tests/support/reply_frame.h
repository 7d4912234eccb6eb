#pragma once
// A reply frame as the phone sends it: FF FF FF N, the data, the check.
#include <cstdint>
#include <vector>

#include "link/frame.h"

namespace velkano::test {

inline std::vector<std::uint8_t> ReplyFrame(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> frame(data.size() + kFrameOverhead);
  frame.resize(BuildFrame(data, kCommandAddress, frame));
  return frame;
}

}  // namespace velkano::test
