#pragma once
// A console that is one of the run's ports (`velkano-cli flash -p /dev/ttyUSB0 ... >
// /dev/ttyUSB0`): the console's text would go down the phone's line, so the run is
// refused before any port is touched, as a log on a port is.
#include <cstdio>
#include <string>
#include <vector>

namespace velkano::cli {

struct ConsoleOnPort {
  std::string message;           // "" when neither stream is a port of the run
  std::FILE* tellOn = nullptr;   // a stream that is no port, to say it on (none: say nothing)
};

ConsoleOnPort FindConsoleOnPort(const std::vector<std::string>& ports);

}  // namespace velkano::cli
