#pragma once
// What to tell the operator when a port's round trips are slow: the adapter's latency
// timer, and where to set it to 1 ms on this system.
#include <string>

#include "shared/low_latency.h"

namespace velkano::cli {

// One line: the port, its median round trip, how to set the latency timer, and (on Linux)
// what the driver made of the flasher's low-latency request.
std::string SlowLinkWarning(const std::string& port, double medianMs, LowLatency answer);

}  // namespace velkano::cli
