// velkano-cli: the flashing run without a window, for automation and production lines.
#include <cstdio>
#include <exception>
#include <string>

#include "catalog/catalog.h"
#include "cli/cli_options.h"
#include "cli/exit_status.h"
#include "cli/flash_command.h"
#include "cli/help_text.h"
#include "cli/ports_command.h"
#include "shared/version.h"

namespace velkano::cli {
namespace {

int ListPacks(const PackCatalog& catalog) {
  for (int p = 1; p <= kMaxPackNumber; ++p) {
    if (!catalog.PackAvailable(p)) continue;
    std::printf("pack %-2d languages:%s\n        versions:%s\n", p,
                PackNames[p].empty() ? " (not named)" : std::string(PackNames[p]).c_str(),
                catalog.VersionsText(p).c_str());
  }
  return 0;
}

const char* HelpOn(Command command) {
  switch (command) {
    case Command::Flash: return kFlashHelp;
    case Command::Ports: return kPortsHelp;
    case Command::Packs: return kPacksHelp;
    default: return kUsage;
  }
}

int Main(int argc, char** argv) {
  std::string error;
  const auto options = ParseOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "velkano-cli: %s\nsee velkano-cli --help\n", error.c_str());
    return kUsageError;
  }
  switch (options->command) {
    case Command::Help:
      if (options->bare) {
        std::fprintf(stderr, "%s", kUsage);
        return kUsageError;
      }
      std::printf("%s", HelpOn(options->helpOn));
      return 0;
    case Command::Version:
      std::printf("velkano-cli %s\n", kVersion);
      return 0;
    case Command::Ports:
      return ListPorts(options->json);
    default:
      break;
  }

  PackCatalog catalog;
  if (!LoadCatalog(catalog)) {
    std::fprintf(stderr, "velkano-cli: the carried pack catalogue is damaged\n");
    return kInternalError;
  }
  if (options->command == Command::Packs) return ListPacks(catalog);
  return Flash(*options, catalog);
}

}  // namespace
}  // namespace velkano::cli

int main(int argc, char** argv) {
  try {
    return velkano::cli::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velkano-cli: internal error: %s\n", e.what());
    return velkano::cli::kInternalError;
  }
}
