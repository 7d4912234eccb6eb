#pragma once
// velkano-cli flash: a station per port, their output, their log and the exit status.
#include "catalog/catalog.h"
#include "cli/options/cli_options.h"

namespace velkano::cli {

int Flash(const Options& options, const PackCatalog& catalog);

}  // namespace velkano::cli
