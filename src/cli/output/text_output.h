#pragma once
// A station's run as text: one plain line per step and per piece of the phone's data, a
// live progress line on a terminal (redrawn at most about 25 times a second), one line per
// phone, a summary at the end. Warnings and a failure that is no phone's go to stderr. With
// several stations every line starts with the station's port ("/dev/ttyUSB0: phone 1:
// flashed ..."), and on a terminal the progress is the station's part of the stations'
// shared status line.
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "catalog/catalog.h"
#include "cli/output/console_output.h"
#include "cli/output/station_board.h"
#include "cli/output/throttle.h"

namespace velkano::cli {

class TextOutput final : public ConsoleOutput {
 public:
  // terminal: out is a terminal, and gets the live progress line. port names the station
  // in its warnings.
  TextOutput(bool terminal, std::FILE* out, std::FILE* err, const PackCatalog& catalog, std::string port)
      : terminal_(terminal), out_(out), err_(err), catalog_(catalog), port_(std::move(port)) {}
  // One of several stations: its lines start with "<port>: "; board (on a terminal, else
  // none) takes every line and the station's progress as part boardIndex of its status line.
  void AsStation(StationBoard* board, std::size_t boardIndex) {
    prefix_ = port_ + ": ";
    board_ = board;
    boardIndex_ = boardIndex;
  }

  void StepBegins(PhoneStep step) override;
  void PhoneIdentified(const PhoneIdentity& phone) override;
  void FlashIdRead(std::uint16_t flashId) override;
  void Progress(const UploadProgress& progress) override;
  void Warning(const StationWarning& warning) override;
  void PhoneDone(PhoneResult result) override;
  void Finished(int runCode, int status) override;
  void WaitingForPort(const std::string& port) override;
  void PortBack(const std::string& device) override;
  // A line on stderr as it stands (a record not written), kept clear of the progress line.
  void Error(const std::string& text);

 private:
  void ShowPhone(const PhoneOutcome& outcome) override;
  void ShowStationFailure(int code, const std::string& text) override;
  void NewPhase(int total);
  void MoveTo(int position);
  void Redraw();
  void DrawProgress();
  std::string Pace() const;
  void EndProgressLine();
  // A whole line of text onto stream (out_ or err_), after the progress line.
  void Line(std::FILE* stream, const std::string& text);

  const bool terminal_;
  std::FILE* out_;
  std::FILE* err_;
  const PackCatalog& catalog_;
  const std::string port_;
  std::string prefix_;
  StationBoard* board_ = nullptr;
  std::size_t boardIndex_ = 0;
  std::mutex mutex_;
  int maximum_ = 0, position_ = 0;
  std::string address_;
  bool progressShown_ = false;
  bool redrawHeld_ = false;  // a redraw the throttle held back
  // Where the progress bar's phase began, for its pace.
  struct Phase {
    Throttle::Clock::time_point at;
    int position;
  };
  std::optional<Phase> phaseStart_;
  bool inServicePhase_ = false;
  Throttle throttle_;
};

}  // namespace velkano::cli
