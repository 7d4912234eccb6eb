#pragma once
// velkano-cli's help, made from the option table: the overview (--help) and each
// command's own (flash --help, help catalog build).
#include <string>

#include "cli/options/cli_options.h"

namespace velkano::cli {

// The help on topic (Command::Help: the overview).
std::string HelpText(Command topic);

}  // namespace velkano::cli
