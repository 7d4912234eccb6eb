#pragma once
// What the run learns about the phone it is on, made into the phone's outcome at its end.
// One per run: a process running several runs has one each.
#include <cstdint>
#include <string>
#include <vector>

#include "link/serial_link.h"
#include "shared/phone_outcome.h"
#include "shared/station_observer.h"

namespace velkano {

class PhoneRecorder {
 public:
  // observer hears of each stage the phone enters.
  PhoneRecorder(SerialLink& link, StationObserver& observer) : link_(link), observer_(observer) {}

  // The phone's turn begins on port (before the port is opened): the ignition stage.
  void Begin(int phone, std::string port);
  // Whether the phone's boot ROM has answered (the turn has a phone).
  bool Answered() const { return answered_; }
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
  StationObserver& observer_;
  bool answered_ = false;
  PhoneOutcome outcome_;
  std::uint64_t startMs_ = 0;
  std::vector<std::uint32_t> roundTripsUs_;
  bool reported_ = true;  // nothing to report before the first phone
};

}  // namespace velkano
