#pragma once
// The run as JSON, one object per line on stdout, each with "event", "t" (seconds since
// the run started) and "phone" (the phone it belongs to). Progress and the address
// readout come at most about 25 times a second each; the last of each always goes out,
// before the next event of another kind. Message boxes also go to stderr as text.
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "cli/console_output.h"
#include "cli/throttle.h"
#include "shared/run_state.h"

namespace velkano::cli {

class JsonDisplay final : public ConsoleOutput {
 public:
  JsonDisplay(std::FILE* out, std::FILE* err, const RunState& state, std::string port, PhoneLog* log)
      : ConsoleOutput(log), out_(out), err_(err), state_(state), port_(std::move(port)) {}

  void SetText(Field field, std::string_view text) override;
  void SetProgressRange(int minimum, int maximum) override;
  void SetProgressPos(int position) override;
  void RedrawButton() override {}
  void ShowMessage(std::string_view text, std::string_view title, BoxKind kind) override;
  void Beep() override;
  void Finished(int runCode, int status) override;

 private:
  // An event held back by its throttle, with the time it happened.
  struct Held {
    double t;
    std::string fields;
  };
  // One throttled kind of event: what passes goes out, the rest waits as held.
  struct Limited {
    Throttle throttle;
    std::optional<Held> held;
  };

  void ShowPhone(const PhoneOutcome& outcome) override;
  double Now() const;
  void Write(const char* event, double t, const std::string& fields);
  void Emit(const char* event, const std::string& fields);  // sends what is held first
  void EmitLimited(Limited& limited, const char* event, const std::string& fields);
  void SendHeld();

  std::FILE* out_;
  std::FILE* err_;
  const RunState& state_;
  const std::string port_;
  const Throttle::Clock::time_point start_ = Throttle::Clock::now();
  std::mutex mutex_;
  Limited progress_, address_;
  int lastPosition_ = 0;
};

}  // namespace velkano::cli
