#pragma once
// `velkano-cli report`: yield, throughput and failures of a line, from the phone logs of
// any number of PCs, as text, JSON or a page.
#include "cli/options/cli_options.h"

namespace velkano::cli {

// Exit statuses of report (bad usage is kUsageError).
inline constexpr int kReportMade = 0;
inline constexpr int kNoRecord = 1;
inline constexpr int kPathUnreadable = 3;

// `velkano-cli report ...` as the option table read it. Returns the exit status.
int ReportCommand(const Options& options);

}  // namespace velkano::cli
