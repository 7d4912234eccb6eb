#pragma once
// The run's display on a console: a live progress line on a terminal, one plain line per
// stage otherwise, or one JSON object per event for automation. Message boxes go to stderr.
#include <cstdio>
#include <mutex>
#include <string>

#include "shared/display.h"

namespace velkano::cli {

class ConsoleDisplay : public Display {
 public:
  enum class Mode { Terminal, Lines, Json };

  ConsoleDisplay(Mode mode, std::FILE* out, std::FILE* err) : mode_(mode), out_(out), err_(err) {}

  // The run's end, in JSON mode an event of its own.
  void Finished(int code, unsigned phones);

  void SetText(Field field, std::string_view text) override;
  void SetProgressRange(int minimum, int maximum) override;
  void SetProgressPos(int position) override;
  void RedrawButton() override {}
  void ShowMessage(std::string_view text, std::string_view title, BoxKind kind) override;
  void Beep() override;
  // The failure's text with its detail ("Port is busy: <device>: <reason>").
  void ShowFailure(const RunFailure& failure) override;
  void Warn(std::string_view text) override;

 private:
  void EndProgressLine();
  void DrawProgress();

  Mode mode_;
  std::FILE* out_;
  std::FILE* err_;
  std::mutex mutex_;
  int minimum_ = 0, maximum_ = 0, position_ = 0;
  std::string address_;
  bool progressShown_ = false;
};

}  // namespace velkano::cli
