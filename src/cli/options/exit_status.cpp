/*
 * Holds the one table of velkano-cli's exit statuses and what each means, and renders it as
 * --help's list. ExitStatusList walks the same array that ExitStatuses exposes, so the listed
 * order is the array's order.
 */
#include "cli/options/exit_status.h"

#include <array>

namespace velkano::cli {

namespace {

// The order of these rows is the order of --help's "Exit status:" list.
constexpr std::array<ExitStatusMeaning, 9> kExitStatuses{{
    {kAllFlashed, "every phone handled was flashed"},
    {kSomeWithoutImage,
     "the run ended normally, but at least one phone got no image (no image of the pack\n"
     "for its software version)"},
    {ExitCode(FailureCode::PortBusy), "port is busy (cannot be opened)"},
    {ExitCode(FailureCode::TransmitError), "data transmit error"},
    {ExitCode(FailureCode::UserBreak), "user break (Ctrl-C)"},
    {ExitCode(FailureCode::PhoneNotConnected), "phone not connected"},
    {ExitCode(FailureCode::BootFailed), "boot sequence failed (no acknowledgement or bad reply at any stage)"},
    {kInternalErrorExitCode,
     "a damaged catalogue or one the --trust keys refuse, an internal error, or a log that\ncould not be written"},
    {kUsageError, "bad usage (the log cannot be opened, or a --trust file is no public key, too)"},
}};

}  // namespace

std::span<const ExitStatusMeaning> ExitStatuses() { return kExitStatuses; }

std::string ExitStatusList() {
  std::string list;
  for (const ExitStatusMeaning& row : kExitStatuses) {
    list += "  " + std::to_string(row.status) + "  ";
    // Each '\n' in a meaning becomes a new line plus five spaces, which sets the next line under
    // the meaning's first column: "  4  " is five characters wide for a one-digit status.
    for (const char* c = row.meaning; *c != '\0'; ++c) list += *c == '\n' ? std::string("\n     ") : std::string(1, *c);
    list += '\n';
  }
  return list;
}

}  // namespace velkano::cli
