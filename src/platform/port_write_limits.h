#pragma once
// What both serial port back ends promise about a write that waits on the line, and about
// closing, in the same figures and with the same reasons.
#include <cstdint>
#include <string>

namespace velkano {

// A write waits for the line in slices this long, looking at the operator's abort request
// between them: an abort ends a waiting write within about this long.
inline constexpr std::uint32_t kWriteSliceMs = 20;
// A write that the line takes no byte of for this long fails, and the run with it as a
// transmit error: the peer stopped reading (a network serial bridge, a wedged USB
// adapter). No write of a run needs a fraction of it on a working line: the longest, a
// 244-byte boot block, takes 93 ms on the wire at 28800 bit/s.
inline constexpr std::uint32_t kWriteStallLimitMs = 2000;
// Closing waits this long at most for written bytes to leave before the line's own
// settings go back (a speed change would garble bytes still in the adapter).
inline constexpr std::uint32_t kCloseDrainLimitMs = 200;

// The port's reasons for a write it gave up on.
inline std::string WriteStalledReason() {
  return "the line took no data for " + std::to_string(kWriteStallLimitMs) + " ms";
}
inline constexpr const char* kWriteAbandonedReason = "abandoned at the operator's request";

}  // namespace velkano
