#include "cli/output/console_output.h"

#include <cstdio>

#include "cli/terminal/printable.h"

namespace velkano::cli {

void ConsoleOutput::PhoneFinished(const PhoneOutcome& outcome) {
  if (loopEndsBetweenPhones_ && tally_.Total() > 0 && outcome.result == PhoneResult::Failed &&
      outcome.code == ExitCode(FailureCode::UserBreak) && outcome.stage == PhoneStage::Ignition) {
    stoppedBetweenPhones_ = true;
    return;
  }
  if (log_ != nullptr && !log_->Append(outcome)) std::fprintf(stderr, "velkano-cli: %s\n", Printable(log_->Error()).c_str());
  tally_.Add(outcome);
  ShowPhone(outcome);
  if (!slowLinkWarned_ && slowLinkWarning_ && outcome.roundTrips && IsSlowAdapter(outcome.roundTrips->medianMs)) {
    slowLinkWarned_ = true;
    Warn(slowLinkWarning_(outcome.roundTrips->medianMs));
  }
}

void ConsoleOutput::ShowFailure(const RunFailure& failure) {
  if (stoppedBetweenPhones_) return;
  std::string message = FailureMessage(failure.code());
  if (!failure.detail().empty()) message += ": " + failure.detail();
  ShowMessage(message, "Error", BoxKind::Error);
}

double ConsoleOutput::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string FailureText(int code, const std::string& detail) {
  std::string text;
  if (code == kInternalErrorExitCode) {
    text = "Internal error";
  } else {
    text = FailureMessage(static_cast<FailureCode>(code));
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  // A port that is not there is not busy: the detail alone says what happened.
  if (code == ExitCode(FailureCode::PortBusy) && detail.ends_with(" not found")) return detail;
  return detail.empty() ? text : text + ": " + detail;
}

}  // namespace velkano::cli
