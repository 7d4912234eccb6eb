// velkano-cli: the flashing run without a window, for automation and production lines.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "carried/carried_data.h"
#include "cli/catalog_command.h"
#include "cli/cli_options.h"
#include "cli/console_display.h"
#include "cli/terminal.h"
#include "link/port.h"
#include "platform/standard_streams.h"
#include "run/flash_run.h"
#include "velkano_version.h"

namespace velkano::cli {
namespace {

constexpr int kUsageError = 2;

class CommandLineInputs : public OperatorInputs {
 public:
  CommandLineInputs(const Options& options, const RunState& state) : options_(options), state_(state) {}
  std::string PortName() override { return options_.port; }
  // Read after each phone: go on until the count is reached (or forever with --loop).
  bool AutoLoop() override {
    return options_.loop || state_.TotalPhones.load() < static_cast<unsigned>(options_.count);
  }

 private:
  const Options& options_;
  const RunState& state_;
};

std::string AvailablePacks(const PackCatalog& catalog) {
  std::string list;
  for (int p = 1; p <= kMaxPackNumber; ++p)
    if (catalog.PackAvailable(p)) list += (list.empty() ? "" : ", ") + std::to_string(p);
  return list;
}

int ListPorts() {
  for (const auto& name : ListSerialPorts()) std::printf("%s\n", name.c_str());
  return 0;
}

int Flash(const Options& options, PackCatalog& catalog) {
  if (!catalog.PackAvailable(options.pack)) {
    std::fprintf(stderr, "velkano-cli: there is no pack %d; the available packs are %s\n", options.pack,
                 AvailablePacks(catalog).c_str());
    return kUsageError;
  }
  catalog.SelectedPack.store(static_cast<std::uint8_t>(options.pack));

  const auto mode = options.json ? ConsoleDisplay::Mode::Json
                    : IsTerminal(stdout) ? ConsoleDisplay::Mode::Terminal
                                         : ConsoleDisplay::Mode::Lines;
  ConsoleDisplay display(mode, stdout, stderr);
  RunState state;
  auto port = MakeSystemPort();
  SerialLink link(*port, display, state);
  CommandLineInputs inputs(options, state);
  RunContext run{link, display, inputs, catalog, state, CarriedBootPayloads()};

  RequestAbortOnInterrupt(state.AbortRequested);
  state.RunActive.store(true);
  const int code = FlashRun(run);
  display.Finished(code, state.TotalPhones.load());
  return code;
}

int Main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "catalog") return CatalogCommand(argc, argv);
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("velkano-cli %s\n", VELKANO_VERSION);
    return 0;
  }
  std::string error;
  const auto options = ParseOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "velkano-cli: %s\n\n%s", error.c_str(), kUsage);
    return kUsageError;
  }
  if (options->command == Command::Help) {
    std::printf("%s", kUsage);
    return argc < 2 ? kUsageError : 0;
  }
  if (options->command == Command::Ports) return ListPorts();

  // Read and checked once, before any port is opened.
  PackCatalog catalog;
  std::vector<std::uint8_t> catalogFile;
  if (!LoadCatalogToUse(options->catalog, catalogFile, catalog)) return kDamagedCatalogue;
  if (options->command == Command::Packs) return ListPacks(catalog);
  return Flash(*options, catalog);
}

}  // namespace
}  // namespace velkano::cli

int main(int argc, char** argv) {
  velkano::ProtectStandardStreams();
  try {
    return velkano::cli::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velkano-cli: %s\n", e.what());
    return 3;
  }
}
