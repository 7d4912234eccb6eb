#pragma once
// --keep-going: a shift does not end at a bad phone. A phone that fails through the phone
// (not connected, boot sequence failed) once its boot ROM has answered is passed: its line
// and record, then the next phone. A failure of the port or the line (1, 5), a user break
// (6), an internal error, and a wait for a phone that never answered end the station,
// except a port that went away: the station waits for it to come back.
#include "run/stop_rule.h"

namespace velkano::cli {

class KeepGoingRule final : public StopRule {
 public:
  AfterFailure OnFailedPhone(const RunFailure& failure, const PhoneOutcome& failed) const override {
    const bool throughThePhone =
        failure.code() == FailureCode::PhoneNotConnected || failure.code() == FailureCode::BootFailed;
    return throughThePhone && failed.stage != PhoneStage::Ignition ? AfterFailure::NextPhone : AfterFailure::EndRun;
  }
  bool WaitsForLostPort() const override { return true; }
};

}  // namespace velkano::cli
