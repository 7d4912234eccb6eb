#pragma once
// What the run learns about the phone it is on, made into the phone's outcome at its end.
// One per run: a process running several runs has one each.
#include <cstdint>
#include <string>
#include <vector>

#include "link/serial_link.h"
#include "shared/phone_outcome.h"

namespace velkano {

class PhoneRecorder {
 public:
  explicit PhoneRecorder(SerialLink& link) : link_(link) {}

  // The phone's turn begins (before its port is opened).
  void Begin(int phone);
  // The phone enters a stage; entering the boot stage (the boot ROM has answered) starts
  // the phone's clock again. The link's round trips are timed in the service and upload
  // stages.
  void Enter(PhoneStage stage);
  PhoneOutcome& Outcome() { return outcome_; }

  // The phone is done with: the outcome, completed, for the display. Once per phone;
  // false when it has already been reported.
  bool Finish(PhoneResult result, int code = 0, std::string detail = {});

 private:
  void StartClock();

  SerialLink& link_;
  PhoneOutcome outcome_;
  std::uint64_t startMs_ = 0;
  std::vector<std::uint32_t> roundTripsUs_;
  bool reported_ = true;  // nothing to report before the first phone
};

}  // namespace velkano
