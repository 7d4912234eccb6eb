#pragma once
// A station's run as JSON, one object per line on stdout, each with "event", "schema",
// "t" (seconds since the run started) and "phone" (the phone it belongs to; 0 before the
// first), and "port" with several stations. The events and their keys are listed once, in
// json_events.h, and documented in docs/records-and-events.md. Progress goes out at most
// about 25 times a second: an update waits until the gap has passed, and is replaced by a
// newer one meanwhile; what waits always goes out before any other event. Nothing goes to
// stderr but a failure that is no phone's. Everything goes through the console writer; a
// progress event is the one thing it may drop when the reader lags.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "cli/output/console_output.h"
#include "cli/output/console_writer.h"
#include "shared/throttle.h"

namespace velkano::cli {

class JsonOutput final : public ConsoleOutput {
 public:
  // portInEvents: every event names the port (with several stations), not only "phone".
  JsonOutput(ConsoleWriter& console, std::string port, bool portInEvents = false)
      : console_(console), port_(std::move(port)), portInEvents_(portInEvents) {}

  void PhoneBegins(int phone) override;
  void StageBegins(PhoneStage stage) override;
  void StepBegins(PhoneStep step) override;
  void PortOpened(std::uint32_t baud) override;
  void PortClosed() override;
  void PhoneIdentified(const PhoneIdentity& phone) override;
  void FlashIdRead(std::uint16_t flashId) override;
  void Progress(const UploadProgress& progress) override;
  void Warning(const StationWarning& warning) override;
  void Stalled(PhoneStage stage, std::uint32_t ms) override;
  void Finished(int runCode, int status) override;
  void WaitingForPort(const PortWait& wait) override;
  void PortBack(const std::string& device) override;
  void StateChanges(StationState state) override;

 private:
  // A progress event held back, with the time it happened.
  struct Held {
    double t;
    std::string fields;
  };

  void ShowPhone(const PhoneOutcome& outcome) override;
  void ShowStationFailure(int code, const std::string& text) override;
  double Now() const;
  // "stage_seconds": how long the phone has been in its stage at now.
  std::string StageSeconds(Throttle::Clock::time_point now) const;
  // update: a progress event between an upload's first and last, which the writer may drop.
  void Write(const char* event, double t, const std::string& fields, bool update = false);
  void Emit(const char* event, const std::string& fields);  // sends what is held first
  void SendHeld();

  ConsoleWriter& console_;
  std::atomic<int> phone_{0};  // the phone the run is on, from 1 (0 before the first)
  const std::string port_;
  const bool portInEvents_;
  const Throttle::Clock::time_point start_ = Throttle::Clock::now();
  Throttle::Clock::time_point stageStart_ = start_;  // the stage's start (under mutex_)
  std::mutex mutex_;
  Throttle readout_;
  std::optional<Held> heldProgress_;
};

}  // namespace velkano::cli
