#pragma once
// Setting up an open serial line. Free of termios declarations, so that any file may
// include it (line_settings.h has the settings themselves).
#include <cstdint>

#include "link/port.h"

namespace velkano::posix {

// Applies BuildLineSettings(baud) to the open terminal fd. 0, or the errno of the failure.
int ApplyLineSettings(int fd, std::uint32_t baud);

// Asserts DTR and RTS. 0, or the errno; a line without modem control (a pseudo-terminal)
// is not an error.
int RaiseModemLines(int fd);

// Asks the driver to hand over received bytes at once instead of in timed batches, where
// it offers that (real UARTs, most USB adapters); elsewhere nothing happens. What the
// driver answered, and whether the request turned the mode on (it outlives the port's
// close: an FTDI adapter keeps its latency timer at 1 ms until it is unplugged).
struct LowLatencyRequest {
  LowLatency answer = LowLatency::NotAsked;
  bool turnedOn = false;
};
LowLatencyRequest RequestLowLatency(int fd);

// Turns the driver's low-latency mode off again (the adapter's own latency timer back).
// 0, or the errno.
int DropLowLatency(int fd);

// Discards unread input (input), or unread input and unsent output (both). 0, or the errno.
enum class FlushQueue { Input, Both };
int FlushLine(int fd, FlushQueue queue);

// Waits until the line has sent everything written to it, or limitMs have passed (a
// stuck line must not hold the caller). True when the output queue is empty.
bool WaitOutputSent(int fd, std::uint32_t limitMs);

}  // namespace velkano::posix
