#include "platform/terminal_screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace velkano {

std::optional<ScreenSize> ScreenSizeOf(std::FILE* stream) {
  const int fd = fileno(stream);
  if (fd < 0 || isatty(fd) == 0) return std::nullopt;
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return ScreenSize{size.ws_col, size.ws_row};
}

bool EnableEscapes(std::FILE*) { return true; }

}  // namespace velkano
