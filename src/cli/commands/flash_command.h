#pragma once
// velkano-cli flash: the run on one port, its output, its log and its exit status.
#include "catalog/catalog.h"
#include "cli/options/cli_options.h"

namespace velkano::cli {

int Flash(const Options& options, PackCatalog& catalog);

}  // namespace velkano::cli
