#include "cli/commands/console_on_port.h"

#include <optional>

#include "platform/file_system.h"

namespace velkano::cli {

namespace {

// The port among ports that stream is open on, if any.
std::optional<std::string> PortOf(int stream, const std::vector<std::string>& ports) {
  const auto facts = InspectStandardStream(stream);
  if (!facts) return std::nullopt;
  const auto index = FindSameFile(*facts, ports);
  if (!index) return std::nullopt;
  return ports[*index];
}

}  // namespace

ConsoleOnPort FindConsoleOnPort(const std::vector<std::string>& ports) {
  const auto out = PortOf(1, ports);
  const auto err = PortOf(2, ports);
  ConsoleOnPort found;
  if (out) {
    found.message = "standard output is the port " + *out + " (the console's text would go down the phone's line)";
  } else if (err) {
    found.message = "standard error is the port " + *err + " (the console's text would go down the phone's line)";
  }
  found.tellOn = !err ? stderr : !out ? stdout : nullptr;
  return found;
}

}  // namespace velkano::cli
