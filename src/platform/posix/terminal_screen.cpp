#include "platform/terminal_screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace velkano {

namespace {
std::atomic<bool> resized{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnResize(int) { resized.store(true); }
}  // namespace

std::optional<ScreenSize> ScreenSizeOf(std::FILE* stream) {
  const int fd = fileno(stream);
  if (fd < 0 || isatty(fd) == 0) return std::nullopt;
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return ScreenSize{size.ws_col, size.ws_row};
}

void NoticeScreenResizes() {
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a write to the terminal is not cut short by a resize
  ::sigaction(SIGWINCH, &action, nullptr);
}

bool ScreenResized() { return resized.exchange(false); }

bool EnableEscapes(std::FILE*) { return true; }

}  // namespace velkano
