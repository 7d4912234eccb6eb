#pragma once
// velkano-cli flash: the run on one port, its output, its log and its exit status.
#include "boot/payloads.h"
#include "catalog/catalog.h"
#include "cli/options/cli_options.h"

namespace velkano::cli {

// payloads: the carried boot payloads, checked at start-up; every station boots with them.
int Flash(const Options& options, PackCatalog& catalog, const BootPayloads& payloads);

}  // namespace velkano::cli
