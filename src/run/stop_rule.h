#pragma once
// When a station stops going from phone to phone, besides the operator's auto-loop
// switch: what a failed phone does to the run. A station asks its rule once per failed
// phone; a front end with another way of working gives the station its own rule.
#include "shared/failure.h"
#include "shared/phone_outcome.h"

namespace velkano {

enum class AfterFailure {
  EndRun,     // the failure routine: the phone's record, the message, the idle display
  NextPhone,  // the phone's record, then on as after any phone (auto-loop decides)
};

class StopRule {
 public:
  virtual ~StopRule() = default;
  // failed: the phone's outcome so far (its stage, what was read of it).
  virtual AfterFailure OnFailedPhone(const RunFailure& failure, const PhoneOutcome& failed) const {
    (void)failure;
    (void)failed;
    return AfterFailure::EndRun;
  }
  // Whether a station whose port went away (a phone failed by it, or a turn that found no
  // port) waits for the port to come back and goes on, rather than ending.
  virtual bool WaitsForLostPort() const { return false; }
};

// The rule of both programs unless told otherwise (StopRule itself): any failure ends the run.

}  // namespace velkano
