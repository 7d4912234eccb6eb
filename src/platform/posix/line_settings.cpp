// Only kernel headers here (see line_settings.h): glibc's <termios.h> cannot be mixed in.
#include "platform/posix/line_settings.h"
#include "platform/posix/line_control.h"

#include <asm/ioctls.h>
#include <asm/termios.h>
#include <linux/serial.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

// <sys/ioctl.h> would be fine too, but this file keeps to the kernel's declarations.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace velkano::posix {

namespace {

int Ioctl(int fd, unsigned long request, void* argument) {
  for (;;) {
    if (ioctl(fd, request, argument) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

termios2 BuildLineSettings(std::uint32_t baud) {
  termios2 t;
  std::memset(&t, 0, sizeof t);
  // Input: a byte is delivered as it came, as a Windows COM port without an error
  // character does: no INPCK, which would hand a byte with a parity error over as 0x00
  // (or drop it with IGNPAR, or mark it with PARMRK); the frame check above catches a
  // corrupt reply. No CR/NL translation, no stripping to 7 bits, no XON/XOFF.
  t.c_iflag = 0;
  t.c_oflag = 0;  // no output processing
  // 8E1 with the receiver on; CLOCAL: no waiting for or hanging up on carrier detect;
  // HUPCL: DTR and RTS drop when the port is closed, as a Windows COM port does.
  t.c_cflag = CS8 | PARENB | CREAD | CLOCAL | HUPCL | BOTHER | (BOTHER << IBSHIFT);
  t.c_lflag = 0;  // no echo, no canonical lines, no signals
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  return t;
}

int ApplyLineSettings(int fd, std::uint32_t baud) {
  termios2 t = BuildLineSettings(baud);
  return Ioctl(fd, TCSETS2, &t);
}

int ReadLineSettings(int fd, termios2& settings) { return Ioctl(fd, TCGETS2, &settings); }

int WriteLineSettings(int fd, const termios2& settings) {
  termios2 t = settings;
  return Ioctl(fd, TCSETS2, &t);
}

bool WaitOutputSent(int fd, std::uint32_t limitMs) {
  // Polled, not TCSBRK/tcdrain: those wait without a limit.
  constexpr auto kPollEvery = std::chrono::milliseconds(2);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    int queued = 0;
    if (Ioctl(fd, TIOCOUTQ, &queued) != 0 || queued == 0) return queued == 0;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollEvery);
  }
}

int RaiseModemLines(int fd) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  const int error = Ioctl(fd, TIOCMBIS, &lines);
  return error == ENOTTY || error == EINVAL ? 0 : error;
}

LowLatencyRequest RequestLowLatency(int fd) {
  serial_struct serial;
  std::memset(&serial, 0, sizeof serial);
  if (Ioctl(fd, TIOCGSERIAL, &serial) != 0) return {LowLatency::NotAsked, false};  // not a serial driver (a pty)
  if (serial.flags & ASYNC_LOW_LATENCY) return {LowLatency::Granted, false};
  serial.flags |= ASYNC_LOW_LATENCY;
  if (Ioctl(fd, TIOCSSERIAL, &serial) != 0) return {LowLatency::Refused, false};
  return {LowLatency::Granted, true};
}

int DropLowLatency(int fd) {
  serial_struct serial;
  std::memset(&serial, 0, sizeof serial);
  if (const int error = Ioctl(fd, TIOCGSERIAL, &serial)) return error;
  if (!(serial.flags & ASYNC_LOW_LATENCY)) return 0;
  serial.flags &= ~ASYNC_LOW_LATENCY;
  return Ioctl(fd, TIOCSSERIAL, &serial);
}

int FlushLine(int fd, FlushQueue queue) {
  const unsigned long which = queue == FlushQueue::Input ? TCIFLUSH : TCIOFLUSH;
  for (;;) {
    if (ioctl(fd, TCFLSH, which) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace velkano::posix
