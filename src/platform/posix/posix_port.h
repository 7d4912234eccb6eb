#pragma once
// The serial port on a POSIX system (Linux termios).
#include <cstdint>
#include <string>

namespace velkano::posix {

// The device behind a port name: "COM1" to "COM4" (any "COM<n>") are the first serial
// ports /dev/ttyS0 to /dev/ttyS3 ..., anything else is taken as a device path.
std::string DevicePath(const std::string& name);

}  // namespace velkano::posix
