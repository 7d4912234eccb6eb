#pragma once
// velkano-cli's help: the overview (--help) and the flash command's own (flash --help).
#include <string>

namespace velkano::cli {

// The overview, its exit statuses from the one table (cli/options/exit_status.h).
std::string UsageText();
extern const char* const kFlashHelp;
extern const char* const kPortsHelp;
extern const char* const kPacksHelp;

}  // namespace velkano::cli
