#pragma once
// Line settings of a pseudo-terminal in the kernel's own terms (termios2), so that any
// speed, 28800 included, is read and set exactly. Linux only.
#include <cstdint>

namespace velkano::sim {

// Raw bytes, 8 data bits, even parity, receiver on, modem lines ignored, at baud.
bool SetRawLine(int fd, std::uint32_t baud);
// The line speed as last set by whoever holds the terminal (on a pseudo-terminal master:
// the slave's settings); 0 when it cannot be read.
std::uint32_t LineSpeed(int fd);

}  // namespace velkano::sim
