#pragma once
// One direction of a serial line, byte after byte: a byte takes 11 bits (start, 8 data,
// parity, stop) at the line's speed, and waits for the one before it to be through. Kept
// in nanoseconds: in whole microseconds (95.5 at 115200 bit/s) the rounding alone would
// add half a percent to a paced run.
#include <cstdint>

#include "link/line_time.h"

namespace velkano::sim {

using velkano::kBitsPerByte;

class WireTime {
 public:
  // One byte's time on the line; 0 for speed 0 (unknown).
  static std::uint64_t ByteNs(std::uint32_t baud);

  // A byte put on the line at atUs: when its last bit is through (µs, rounded up).
  std::uint64_t Carry(std::uint64_t atUs, std::uint32_t baud);
  // When a byte put on the line at atUs would be through, without putting it there.
  std::uint64_t Through(std::uint64_t atUs, std::uint32_t baud) const;

 private:
  std::uint64_t freeNs_ = 0;  // when the line is free again
};

}  // namespace velkano::sim
