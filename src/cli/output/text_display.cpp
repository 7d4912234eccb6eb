#include "cli/output/text_display.h"

#include <algorithm>

#include <cmath>

#include "cli/output/phone_lines.h"
#include "link/frame.h"
#include "shared/language_region.h"
#include "cli/terminal/printable.h"

namespace velkano::cli {

namespace {

// The status while the service application loads, which the pack upload follows.
constexpr std::string_view kServiceStatus = "Loading service application ...";

// The phone's data shown in plain text, with their labels.
const char* DataLabel(Field field) {
  switch (field) {
    case Field::Model: return "Model";
    case Field::Version: return "Software version";
    case Field::Flash: return "Flash id";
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
  // "Ready" is the dialog's idle look, not a stage.
  if (status && text == kIdleStatus) return;
  if (status) {
    phoneLineShown_ = false;
    inServicePhase_ = text == kServiceStatus;
  }
  const std::string shown = Printable(text);
  Line(out_, status ? shown : "  " + std::string(label) + ": " + shown);
}

void TextDisplay::SetProgressRange(int minimum, int maximum) {
  std::lock_guard lock(mutex_);
  minimum_ = minimum;
  maximum_ = maximum;
  phaseStart_.reset();
}

void TextDisplay::SetProgressPos(int position) {
  std::lock_guard lock(mutex_);
  // Going back starts another phase: the bar first shows where the last one ended.
  if (redrawHeld_ && position < position_) DrawProgress();
  if (position < position_ || !phaseStart_) phaseStart_ = Phase{Throttle::Clock::now(), position};
  position_ = position;
  if (terminal_ && position > 0) Redraw();
}

void TextDisplay::Redraw() {
  if (throttle_.Pass(Throttle::Clock::now())) DrawProgress();
  else redrawHeld_ = true;
}

// "  6.1 kB/s  5 s left": the phase's frames a second so far, and the phone's time left at
// that pace (while the service application loads, its pack upload is still to come).
std::string TextDisplay::Pace() const {
  if (!phaseStart_ || position_ <= phaseStart_->position) return "";
  const double seconds = std::chrono::duration<double>(Throttle::Clock::now() - phaseStart_->at).count();
  if (seconds <= 0) return "";
  const double framesPerSecond = (position_ - phaseStart_->position) / seconds;
  double framesLeft = std::max(0, maximum_ - 1 - position_);
  if (inServicePhase_) framesLeft += static_cast<double>(kLanguageRegion.Frames());
  const std::size_t frameBytes = inServicePhase_ ? kMaxWriteData : kLanguageRegion.frameSize;
  char pace[64];
  std::snprintf(pace, sizeof pace, "  %.1f kB/s  %.0f s left", framesPerSecond * frameBytes / 1000.0,
                std::ceil(framesLeft / framesPerSecond));
  return pace;
}

void TextDisplay::DrawProgress() {
  // A station on a shared status line gets a shorter bar.
  const int width = board_ != nullptr ? 10 : 30;
  const int span = std::max(1, maximum_ - minimum_);
  // The last frame is position max - 1; count it as done.
  const int done = std::clamp(position_ + 1 - minimum_, 0, span);
  const int filled = done * width / span;
  char percent[16];
  std::snprintf(percent, sizeof percent, "%3d%%", done * 100 / span);
  std::string bar = "[";
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '.');
  bar += "] ";
  bar += percent;
  bar += Pace();
  if (board_ != nullptr) {
    board_->Show(boardIndex_, port_ + " " + bar + " " + address_);
  } else {
    std::fprintf(out_, "\r  %s  %s", bar.c_str(), address_.c_str());
    std::fflush(out_);
  }
  progressShown_ = true;
  redrawHeld_ = false;
}

// The line ends showing the last position, held back or not (on a shared status line the
// station's part stays until its next phase).
void TextDisplay::EndProgressLine() {
  if (redrawHeld_) DrawProgress();
  if (!progressShown_) return;
  if (board_ == nullptr) std::fputc('\n', out_);
  progressShown_ = false;
}

void TextDisplay::Line(std::FILE* stream, const std::string& text) {
  EndProgressLine();
  const std::string line = prefix_ + text + "\n";
  if (board_ != nullptr) {
    board_->Print(stream, line);
    return;
  }
  if (stream != out_) std::fflush(out_);
  std::fputs(line.c_str(), stream);
  std::fflush(stream);
}

// The dialog's boxes are the phone's line here: "Success" and "No language pack ..." come
// with every such phone, and a failure's box follows the failed phone's line, which
// carries its message and detail. A failure without a phone line is shown.
void TextDisplay::ShowMessage(std::string_view text, std::string_view title, BoxKind kind) {
  std::lock_guard lock(mutex_);
  if (kind == BoxKind::Plain) return;
  if (phoneLineShown_) {
    phoneLineShown_ = false;
    return;
  }
  Line(err_, Printable(title) + ": " + PrintableLines(text));
}

void TextDisplay::Warn(std::string_view text) {
  std::lock_guard lock(mutex_);
  Line(err_, "warning: " + Printable(text));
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
  Line(out_, Printable(PhoneLine(outcome, catalog_)));
  phoneLineShown_ = true;
}

void TextDisplay::Finished(int, int) {
  std::lock_guard lock(mutex_);
  Line(out_, SummaryLine(Tally(), Seconds()));
}

}  // namespace velkano::cli
