#pragma once
// --every-adapter: the USB serial adapters plugged in, each as the name of its station,
// looked for again while the flasher runs.
#include <chrono>
#include <string>
#include <vector>

#include "cli/options/cli_options.h"

namespace velkano::cli {

// The adapters plugged in now that no station in known has: on Linux each USB socket with
// one serial adapter tty, as "usb-port:PATH"; on Windows each COM port of a USB adapter
// (a COM name is already the adapter's own). An adapter a known port leads to (its tty, a
// link to it, its usb: name) is left to that port's station.
std::vector<std::string> NewAdapterSockets(const std::vector<PortGiven>& known);

// When to look for adapters plugged in since: every kAdapterLookInterval.
class AdapterWatch {
 public:
  static constexpr auto kAdapterLookInterval = std::chrono::milliseconds(500);
  bool Due() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return false;
    next_ = now + kAdapterLookInterval;
    return true;
  }

 private:
  std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now() + kAdapterLookInterval;
};

}  // namespace velkano::cli
