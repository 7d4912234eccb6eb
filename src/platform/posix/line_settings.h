#pragma once
// The phone's line settings in the kernel's own terms (termios2), so that any speed, 28800
// included, can be set exactly (BOTHER). <asm/termbits.h> declares struct termios and the
// flag names differently from glibc's <termios.h>: a file that includes this header must
// not include <termios.h>.
#include <asm/termbits.h>

#include <cstdint>

namespace velkano::posix {

// 8 data bits, even parity (a byte that fails it delivered as it came), one stop bit, raw
// bytes both ways, receiver on,
// modem status lines ignored, no software or hardware flow control, the given speed in
// both directions. VMIN 1, VTIME 0: a read on the non-blocking fd returns what is there or
// EAGAIN (with VMIN 0 it would return 0, which is how a hung-up line reads); the port's own
// deadlines decide how long a read waits.
termios2 BuildLineSettings(std::uint32_t baud);

// The terminal's current settings (the speeds as numbers). 0, or the errno.
int ReadLineSettings(int fd, termios2& settings);
// Puts settings read by ReadLineSettings back, at once. 0, or the errno.
int WriteLineSettings(int fd, const termios2& settings);

}  // namespace velkano::posix
