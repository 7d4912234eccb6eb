#pragma once
// velkano-cli's help: the overview (--help) and each command's own (flash --help, ...).
#include <string>

namespace velkano::cli {

// The overview, its exit statuses from the one table (cli/options/exit_status.h).
std::string UsageText();
extern const char* const kFlashHelp;
extern const char* const kPortsHelp;
extern const char* const kPacksHelp;
extern const char* const kReportHelp;

}  // namespace velkano::cli
