#pragma once
// velkano-cli flash: a station per port, their output, their log and the exit status.
#include "boot/payloads.h"
#include "catalog/catalog.h"
#include "cli/options/cli_options.h"

namespace velkano::cli {

// payloads: the carried boot payloads, checked at start-up; every station boots with them.
int Flash(const Options& options, const PackCatalog& catalog, const BootPayloads& payloads);

}  // namespace velkano::cli
