#pragma once
// velkano-cli's exit statuses: each defined once (the failure codes and 3 in the core,
// the others here), and the one table of what each means, in the order they are decided.
// --help's "Exit status:" list is made from the table; a test holds docs/operator.md and
// the Windows README to it.
#include <span>
#include <string>

#include "shared/failure.h"

namespace velkano::cli {

inline constexpr int kAllFlashed = 0;
inline constexpr int kUsageError = 2;  // bad usage, or a log that cannot be opened
inline constexpr int kSomeWithoutImage = 4;
// 3 is kInternalErrorExitCode: an internal error, a damaged catalogue, a log not written.

struct ExitStatusMeaning {
  int status;
  const char* meaning;  // --help's text; a new line goes on under the text's first column
};

// Every exit status of velkano-cli, in the order --help lists them.
std::span<const ExitStatusMeaning> ExitStatuses();

// The table as --help shows it: one "  S  meaning" entry per status.
std::string ExitStatusList();

}  // namespace velkano::cli
