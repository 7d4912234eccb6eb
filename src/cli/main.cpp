// velkano-cli: the flashing run without a window, for automation and production lines.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "carried/build_identity.h"
#include "carried/carried_data.h"
#include "catalog/catalog.h"
#include "cli/commands/catalog_command.h"
#include "cli/options/cli_options.h"
#include "cli/options/completion_words.h"
#include "cli/options/exit_status.h"
#include "cli/commands/flash_command.h"
#include "cli/options/help_text.h"
#include "cli/terminal/terminal.h"
#include "cli/commands/doctor_command.h"
#include "cli/commands/ports_command.h"
#include "cli/commands/report_command.h"
#include "platform/standard_streams.h"
#include "shared/version.h"

namespace velkano::cli {
namespace {

int Main(int argc, char** argv) {
  UsageError error;
  const auto options = ParseOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "%s", UsageErrorText(error).c_str());
    return kUsageError;
  }
  switch (options->command) {
    case Command::Help:
      if (options->bare) {
        std::fprintf(stderr, "%s", HelpText(Command::Help).c_str());
        return kUsageError;
      }
      std::printf("%s", HelpText(options->helpOn).c_str());
      return 0;
    case Command::CompletionWords:
      std::printf("%s", CompletionWords(options->operands).c_str());
      return 0;
    case Command::Version:
      std::printf("velkano-cli %s\n%s", kVersion, BuildIdentityLines().c_str());
      return 0;
    case Command::Ports:
      return ListPorts(options->json);
    case Command::Doctor:
      return Doctor(options->operands);
    case Command::CatalogBuild:
      return BuildCatalog(options->operands.front(), options->output, options->signingKey);
    case Command::CatalogKeygen:
      return MakeCatalogKeys(options->output);
    case Command::CatalogSign:
      return SignCatalog(options->operands.front(), options->signingKey);
    case Command::Report:
      return ReportCommand(*options);
    default:
      break;
  }
  // The trusted keys read before any catalogue: a --trust that names no public key is
  // the operator's to fix, as a log that cannot be opened.
  TrustedKeys trust;
  if (!LoadTrustedKeys(options->trust, trust)) return kUsageError;
  switch (options->command) {
    case Command::CatalogCheck:
      return CheckCatalog(options->operands.front(), options->json, trust);
    default:
      break;
  }

  // The carried data checked once, before any port is opened and never in a station's
  // thread: a broken build is an internal error with its reason.
  if (std::string fault; !CarriedDataSound(fault)) {
    std::fprintf(stderr, "velkano-cli: Internal error: %s\n", fault.c_str());
    return kInternalErrorExitCode;
  }
  // Read and checked once, before any port is opened.
  PackCatalog catalog;
  std::vector<std::uint8_t> catalogFile;
  if (!LoadCatalogToUse(options->catalog, trust, catalogFile, catalog))
    return kInternalErrorExitCode;  // a damaged catalogue, or one the --trust keys refuse
  if (options->command == Command::Packs) return ListPacks(catalog);
  return Flash(*options, catalog, CarriedBootPayloads());
}

}  // namespace
}  // namespace velkano::cli

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard stream must not hand its number to the port.
  velkano::ProtectStandardStreams();
  velkano::cli::SurviveLostReaders();
  try {
    return velkano::cli::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velkano-cli: Internal error: %s\n", e.what());
    return velkano::kInternalErrorExitCode;
  }
}
