#include "cli/text_display.h"

#include <algorithm>

#include "cli/phone_lines.h"
#include "cli/printable.h"

namespace velkano::cli {

namespace {

// The phone's data shown in plain text, with their labels.
const char* DataLabel(Field field) {
  switch (field) {
    case Field::Model: return "Model";
    case Field::Version: return "Software version";
    case Field::Flash: return "Flash id";
    case Field::Phones: return "Phones";
    default: return nullptr;
  }
}

}  // namespace

void TextDisplay::SetText(Field field, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (field == Field::Address) {
    address_ = std::string(text);
    if (terminal_ && progressShown_) Redraw();
    return;
  }
  const bool status = field == Field::Status;
  const char* label = DataLabel(field);
  if (!status && (label == nullptr || text.empty())) return;
  EndProgressLine();
  const std::string shown = Printable(text);
  if (status) std::fprintf(out_, "%s\n", shown.c_str());
  else std::fprintf(out_, "  %s: %s\n", label, shown.c_str());
  std::fflush(out_);
}

void TextDisplay::SetProgressRange(int minimum, int maximum) {
  std::lock_guard lock(mutex_);
  minimum_ = minimum;
  maximum_ = maximum;
}

void TextDisplay::SetProgressPos(int position) {
  std::lock_guard lock(mutex_);
  // Going back starts another phase: the bar first shows where the last one ended.
  if (redrawHeld_ && position < position_) DrawProgress();
  position_ = position;
  if (terminal_ && position > 0) Redraw();
}

void TextDisplay::Redraw() {
  if (throttle_.Pass(Throttle::Clock::now())) DrawProgress();
  else redrawHeld_ = true;
}

void TextDisplay::DrawProgress() {
  constexpr int kWidth = 40;
  const int span = std::max(1, maximum_ - minimum_);
  // The last frame is position max - 1; count it as done.
  const int done = std::clamp(position_ + 1 - minimum_, 0, span);
  const int filled = done * kWidth / span;
  std::fprintf(out_, "\r  [%s%s] %3d%%  %s", std::string(static_cast<std::size_t>(filled), '#').c_str(),
               std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), done * 100 / span,
               address_.c_str());
  std::fflush(out_);
  progressShown_ = true;
  redrawHeld_ = false;
}

// The line ends showing the last position, held back or not.
void TextDisplay::EndProgressLine() {
  if (redrawHeld_) DrawProgress();
  if (!progressShown_) return;
  std::fputc('\n', out_);
  progressShown_ = false;
}

void TextDisplay::ShowMessage(std::string_view text, std::string_view title, BoxKind) {
  std::lock_guard lock(mutex_);
  EndProgressLine();
  std::fflush(out_);
  std::fprintf(err_, "%s: %s\n", Printable(title).c_str(), PrintableLines(text).c_str());
  std::fflush(err_);
}

void TextDisplay::Warn(std::string_view text) {
  std::lock_guard lock(mutex_);
  EndProgressLine();
  std::fflush(out_);
  std::fprintf(err_, "warning: %s\n", Printable(text).c_str());
  std::fflush(err_);
}

void TextDisplay::Beep() {
  std::lock_guard lock(mutex_);
  if (!terminal_) return;
  EndProgressLine();
  std::fputc('\a', out_);
  std::fflush(out_);
}

void TextDisplay::ShowPhone(const PhoneOutcome& outcome) {
  std::lock_guard lock(mutex_);
  EndProgressLine();
  std::fprintf(out_, "%s\n", Printable(PhoneLine(outcome, catalog_)).c_str());
  std::fflush(out_);
}

void TextDisplay::Finished(int, int) {
  std::lock_guard lock(mutex_);
  EndProgressLine();
  std::fprintf(out_, "%s\n", SummaryLine(Tally()).c_str());
  std::fflush(out_);
}

}  // namespace velkano::cli
