#pragma once
// How long bytes take on the serial line: 11 bits a byte (start, 8 data, even parity,
// stop) at the line's speed. The simulated phone paces its line by the same count.
#include <cstddef>
#include <cstdint>

namespace velkano {

inline constexpr std::uint32_t kBitsPerByte = 11;

// The time count bytes take on the line at baud, in nanoseconds; 0 for speed 0 (unknown).
constexpr std::uint64_t LineTimeNs(std::size_t count, std::uint32_t baud) {
  return baud ? std::uint64_t{kBitsPerByte} * count * 1'000'000'000ull / baud : 0;
}

}  // namespace velkano
