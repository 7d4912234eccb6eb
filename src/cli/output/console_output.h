#pragma once
// What the two console front ends of a flash run (text, JSON) share: each phone's outcome
// goes to the log first, on the disk before anything else, then into the tally, then on
// the screen; a failure's message carries its detail.
#include <chrono>
#include <functional>
#include <string>

#include "record/phone_log.h"
#include "cli/output/phone_tally.h"
#include "shared/display.h"
#include "shared/slow_adapter.h"

namespace velkano::cli {

class ConsoleOutput : public Display {
 public:
  explicit ConsoleOutput(PhoneLog* log) : log_(log) {}

  // A looped run (--loop, --count): Ctrl-C while the next phone is awaited (its boot ROM
  // has not answered), after one or more phones were done, is how the operator ends it.
  // That phone is no phone: no record, no line, no "User break".
  void EndLoopOnStopBetweenPhones() { loopEndsBetweenPhones_ = true; }
  bool StoppedBetweenPhones() const { return stoppedBetweenPhones_; }

  void PhoneFinished(const PhoneOutcome& outcome) final;
  // "Port is busy: <device>: <reason>".
  void ShowFailure(const RunFailure& failure) override;

  // The run's end: runCode as the station's run returned it, status the program's exit status.
  virtual void Finished(int runCode, int status) = 0;
  const PhoneTally& Tally() const { return tally_; }
  // Seconds since the run began (the output was made for it).
  double Seconds() const;
  // The warning for a phone whose round trips say a slow adapter (IsSlowAdapter), given that
  // median; shown once, after the first such phone's line.
  void WarnOnSlowLink(std::function<std::string(double medianMs)> warning) { slowLinkWarning_ = std::move(warning); }

 protected:
  virtual void ShowPhone(const PhoneOutcome& outcome) = 0;

 private:
  PhoneLog* log_;
  PhoneTally tally_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  bool loopEndsBetweenPhones_ = false;
  bool stoppedBetweenPhones_ = false;
  std::function<std::string(double)> slowLinkWarning_;
  bool slowLinkWarned_ = false;
};

// The operator's text of a failure: the message's first line, its detail, or what an
// internal error was.
std::string FailureText(int code, const std::string& detail);

}  // namespace velkano::cli
