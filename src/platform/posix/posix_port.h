#pragma once
// The serial port on a POSIX system (Linux termios).
#include <cstdint>
#include <string>

namespace velkano::posix {

// A write waits for a full line in slices this long, looking at the operator's abort
// request between them.
inline constexpr std::uint32_t kWriteSliceMs = 20;
// A write that the line takes no byte of for this long fails, and the run with it as a
// transmit error: the peer stopped reading (a network serial bridge, a wedged USB
// adapter). No write of a run needs a fraction of it on a working line: the longest, a
// 244-byte boot block, takes 93 ms on the wire at 28800 bit/s.
inline constexpr std::uint32_t kWriteStallLimitMs = 2000;
// Closing waits this long at most for written bytes to leave before the line's own
// settings go back (a speed change would garble bytes still in the adapter).
inline constexpr std::uint32_t kCloseDrainLimitMs = 200;

// The device behind a port name: "COM1" to "COM4" (any "COM<n>") are the first serial
// ports /dev/ttyS0 to /dev/ttyS3 ..., anything else is taken as a device path.
std::string DevicePath(const std::string& name);

}  // namespace velkano::posix
