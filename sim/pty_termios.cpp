// Only kernel headers for the terminal settings: glibc's <termios.h> declares the same
// names differently.
#include "sim/pty_termios.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace velkano::sim {

bool SetRawLine(int fd, std::uint32_t baud) {
  struct termios2 settings {};
  if (ioctl(fd, TCGETS2, &settings) != 0) return false;
  settings.c_iflag = 0;
  settings.c_oflag = 0;
  settings.c_lflag = 0;
  settings.c_cflag = CS8 | PARENB | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  settings.c_ispeed = baud;
  settings.c_ospeed = baud;
  return ioctl(fd, TCSETS2, &settings) == 0;
}

std::uint32_t LineSpeed(int fd) {
  struct termios2 settings {};
  if (ioctl(fd, TCGETS2, &settings) != 0) return 0;
  return settings.c_ospeed ? settings.c_ospeed : settings.c_ispeed;
}

}  // namespace velkano::sim
