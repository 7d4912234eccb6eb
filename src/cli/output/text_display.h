#pragma once
// The run as text: one plain line per stage and per piece of the phone's data, a live
// progress line on a terminal (redrawn at most about 25 times a second), one line per
// phone, a summary at the end. Message boxes go to stderr. With several stations every
// line starts with the station's port ("/dev/ttyUSB0: phone 1: flashed ..."), and on a
// terminal the progress is the station's part of the stations' shared status line.
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "catalog/catalog.h"
#include "cli/output/console_output.h"
#include "cli/output/station_board.h"
#include "cli/output/throttle.h"

namespace velkano::cli {

class TextDisplay final : public ConsoleOutput {
 public:
  // terminal: out is a terminal, and gets the live progress line.
  TextDisplay(bool terminal, std::FILE* out, std::FILE* err, const PackCatalog& catalog, PhoneLog* log)
      : ConsoleOutput(log), terminal_(terminal), out_(out), err_(err), catalog_(catalog) {}
  // One of several stations: its lines start with "<port>: "; board (on a terminal, else
  // none) takes every line and the station's progress as part boardIndex of its status line.
  void AsStation(std::string port, StationBoard* board, std::size_t boardIndex) {
    prefix_ = port + ": ";
    port_ = std::move(port);
    board_ = board;
    boardIndex_ = boardIndex;
  }

  void SetText(Field field, std::string_view text) override;
  void SetProgressRange(int minimum, int maximum) override;
  void SetProgressPos(int position) override;
  void RedrawButton() override {}
  void ShowMessage(std::string_view text, std::string_view title, BoxKind kind) override;
  void Beep() override;
  void Warn(std::string_view text) override;
  void Finished(int runCode, int status) override;

 private:
  void ShowPhone(const PhoneOutcome& outcome) override;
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
  std::string prefix_, port_;
  StationBoard* board_ = nullptr;
  std::size_t boardIndex_ = 0;
  std::mutex mutex_;
  int minimum_ = 0, maximum_ = 0, position_ = 0;
  std::string address_;
  bool progressShown_ = false;
  bool redrawHeld_ = false;  // a redraw the throttle held back
  bool phoneLineShown_ = false;  // the last thing shown was a phone's line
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
