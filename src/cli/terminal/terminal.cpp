#include "cli/terminal/terminal.h"

#include <csignal>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace velkano::cli {

namespace {
std::atomic<std::atomic<bool>*> abortFlag{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free, "read from a signal handler");

extern "C" void OnAbortSignal(int) {
  if (std::atomic<bool>* flag = abortFlag.load(); flag != nullptr) flag->store(true);
}

extern "C" void OnInterrupt(int signal) {
  OnAbortSignal(signal);
  std::signal(SIGINT, SIG_DFL);  // the second Ctrl-C is the default one
}
}  // namespace

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

void SurviveLostReaders() {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

AbortOnInterrupt::AbortOnInterrupt(std::atomic<bool>& flag) {
  abortFlag.store(&flag);
  std::signal(SIGINT, OnInterrupt);
#ifdef SIGTERM
  std::signal(SIGTERM, OnAbortSignal);
#endif
#ifdef SIGHUP
  std::signal(SIGHUP, OnAbortSignal);
#endif
}

AbortOnInterrupt::~AbortOnInterrupt() {
  std::signal(SIGINT, SIG_DFL);
#ifdef SIGTERM
  std::signal(SIGTERM, SIG_DFL);
#endif
#ifdef SIGHUP
  std::signal(SIGHUP, SIG_DFL);
#endif
  abortFlag.store(nullptr);
}

}  // namespace velkano::cli
