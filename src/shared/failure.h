#pragma once
// Run failure codes. Raising one ends the run: the exception unwinds to the top of the
// worker, which closes the port, shows the message and puts the display back to idle.
#include <exception>

namespace velkano {

enum FailureCode : int {
  kPortBusy = 1,
  kTransmitError = 5,
  kUserBreak = 6,
  kPhoneNotConnected = 7,
  kBootFailed = 9,
};

// The operator's text for a code ("" for an unknown code).
const char* FailureMessage(int code);

class RunFailure : public std::exception {
 public:
  explicit RunFailure(int code) : code_(code) {}
  int code() const noexcept { return code_; }
  const char* what() const noexcept override { return FailureMessage(code_); }

 private:
  int code_;
};

[[noreturn]] void Fail(int code);

}  // namespace velkano
