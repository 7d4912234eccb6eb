#pragma once
// The production record as a face of a station: each phone's record goes to the log when
// the phone is reported, before any other face shows it (add this observer first), the
// same JSON line from both programs.
#include <functional>
#include <string>

#include "record/phone_log.h"
#include "shared/station_observer.h"

namespace velkano {

class RecordObserver final : public StationObserver {
 public:
  // notWritten hears the log's reason when a record could not be written (on the
  // station's worker); the log then says Failed().
  RecordObserver(PhoneLog& log, std::function<void(const std::string& reason)> notWritten)
      : log_(log), notWritten_(std::move(notWritten)) {}

  void PhoneFinished(const PhoneOutcome& outcome) override {
    if (!log_.Append(outcome, outcome.port) && notWritten_) notWritten_(log_.Error());
  }

 private:
  PhoneLog& log_;
  std::function<void(const std::string&)> notWritten_;
};

}  // namespace velkano
