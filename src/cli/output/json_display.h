#pragma once
// The run as JSON, one object per line on stdout, each with "event", "t" (seconds since
// the run started) and "phone" (the phone it belongs to). The readout (progress and the
// address) goes out at most about 25 times a second: an update waits until the gap has
// passed, and is replaced by a newer one meanwhile; what waits always goes out before any
// other event and before the progress goes back for the next phase. Message boxes also go
// to stderr as text.
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "cli/output/console_output.h"
#include "cli/output/throttle.h"
#include <atomic>

namespace velkano::cli {

class JsonDisplay final : public ConsoleOutput {
 public:
  // portInEvents: every event names the port (with several stations), not only "phone".
  JsonDisplay(std::FILE* out, std::FILE* err, std::string port, PhoneLog* log, bool portInEvents = false)
      : ConsoleOutput(log), out_(out), err_(err), port_(std::move(port)), portInEvents_(portInEvents) {}

  void SetText(Field field, std::string_view text) override;
  void SetProgressRange(int minimum, int maximum) override;
  void SetProgressPos(int position) override;
  void RedrawButton() override {}
  void ShowMessage(std::string_view text, std::string_view title, BoxKind kind) override;
  void Beep() override;
  void PhoneBegins(int phone) override { phone_.store(phone); }
  void Warn(std::string_view text) override;
  void Finished(int runCode, int status) override;

 private:
  // A readout event held back, with the time it happened.
  struct Held {
    const char* event;
    double t;
    std::string fields;
  };

  void ShowPhone(const PhoneOutcome& outcome) override;
  double Now() const;
  void Write(const char* event, double t, const std::string& fields);
  void Emit(const char* event, const std::string& fields);  // sends what is held first
  void Hold(std::optional<Held>& slot, const char* event, const std::string& fields);
  void SendHeld();

  std::FILE* out_;
  std::FILE* err_;
  std::atomic<int> phone_{0};  // the phone the run is on, from 1 (0 before the first)
  const std::string port_;
  const bool portInEvents_;
  const Throttle::Clock::time_point start_ = Throttle::Clock::now();
  std::mutex mutex_;
  Throttle readout_;
  std::optional<Held> heldAddress_, heldProgress_;
  int lastPosition_ = 0;
};

}  // namespace velkano::cli
