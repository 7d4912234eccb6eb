/*
 * Each finished phone is appended to the log, added to the tally and shown, with at most one
 * slow-link warning per run. Failures are turned into text either for a message box or, in
 * FailureText, as one short line.
 */
#include "cli/console_output.h"

#include <cstdio>

namespace velkano::cli {

void ConsoleOutput::PhoneFinished(const PhoneOutcome& outcome) {
  // A record that cannot be appended is reported on stderr, but the phone is still tallied and
  // shown.
  if (log_ != nullptr && !log_->Append(outcome)) std::fprintf(stderr, "velkano-cli: %s\n", log_->Error().c_str());
  tally_.Add(outcome);
  ShowPhone(outcome);
  // This fires only once, and only when a warning builder was given and the outcome carries
  // round-trip figures whose median exceeds kSlowRoundTripMs.
  if (!slowLinkWarned_ && slowLinkWarning_ && outcome.roundTrips && outcome.roundTrips->medianMs > kSlowRoundTripMs) {
    slowLinkWarned_ = true;
    Warn(slowLinkWarning_(outcome.roundTrips->medianMs));
  }
}

void ConsoleOutput::ShowFailure(const RunFailure& failure) {
  std::string message = FailureMessage(failure.code());
  if (!failure.detail().empty()) message += ": " + failure.detail();
  ShowMessage(message, "Error", BoxKind::Error);
}

std::string FailureText(int code, const std::string& detail) {
  std::string text;
  if (code == kInternalErrorExitCode) {
    text = "Internal error";
  } else {
    text = FailureMessage(static_cast<FailureCode>(code));
    // Only the message's first line is kept and a trailing period is dropped, so "A.\nB" with
    // detail "x" becomes "A: x".
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return detail.empty() ? text : text + ": " + detail;
}

}  // namespace velkano::cli
