#include "cli/output/text_output.h"

#include <algorithm>
#include <cmath>

#include "cli/output/phone_lines.h"
#include "cli/output/port_return_text.h"
#include "cli/terminal/printable.h"
#include "link/frame.h"
#include "shared/hex_text.h"
#include "shared/language_region.h"

namespace velkano::cli {

namespace {

// The line a step begins with; none for a step that only closes the one before.
const char* StepLine(PhoneStep step) {
  switch (step) {
    case PhoneStep::OpeningPort: return "Initializing connection ...";
    case PhoneStep::WaitingForPhone: return "Waiting for ignition ...";
    case PhoneStep::Booting: return "Executing boot sequence ...";
    case PhoneStep::LoadingService: return "Loading service application ...";
    case PhoneStep::ServiceLoaded: return nullptr;
    case PhoneStep::ReadingInfo: return "Reading info ...";
    case PhoneStep::Erasing: return "Erasing flash ...";
    case PhoneStep::Uploading: return "Uploading language pack ...";
    case PhoneStep::Closing: return "Exiting ...";
  }
  return nullptr;
}

}  // namespace

void TextOutput::StepBegins(PhoneStep step) {
  std::lock_guard lock(mutex_);
  inServicePhase_ = step == PhoneStep::LoadingService;
  if (const char* line = StepLine(step)) Line(out_, line);
}

void TextOutput::PhoneIdentified(const PhoneIdentity& phone) {
  std::lock_guard lock(mutex_);
  if (!phone.model.empty()) Line(out_, "  Model: " + Printable(phone.model));
  Line(out_, "  Software version: " + HexText(phone.version, 2));
}

void TextOutput::FlashIdRead(std::uint16_t flashId) {
  std::lock_guard lock(mutex_);
  Line(out_, "  Flash id: " + HexText(flashId, 4));
}

void TextOutput::Progress(const UploadProgress& progress) {
  std::lock_guard lock(mutex_);
  if (!progress.address) return NewPhase(progress.total);
  if (progress.ended) return MoveTo(0);
  address_ = HexText(*progress.address, progress.stage == PhoneStage::Service ? 4 : 6);
  MoveTo(progress.done - 1);
}

void TextOutput::NewPhase(int total) {
  maximum_ = total;
  phaseStart_.reset();
  MoveTo(0);
}

void TextOutput::MoveTo(int position) {
  // Going back starts another phase: the bar first shows where the last one ended.
  if (redrawHeld_ && position < position_) DrawProgress();
  if (position < position_ || !phaseStart_) phaseStart_ = Phase{Throttle::Clock::now(), position};
  position_ = position;
  if (terminal_ && position > 0) Redraw();
}

void TextOutput::Redraw() {
  if (throttle_.Pass(Throttle::Clock::now())) DrawProgress();
  else redrawHeld_ = true;
}

// "  6.1 kB/s  5 s left": the phase's frames a second so far, and the phone's time left at
// that pace (while the service application loads, its pack upload is still to come).
std::string TextOutput::Pace() const {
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

void TextOutput::DrawProgress() {
  // A station on a shared status line gets a shorter bar.
  const int width = board_ != nullptr ? 10 : 30;
  const int span = std::max(1, maximum_);
  // The last frame is position max - 1; count it as done.
  const int done = std::clamp(position_ + 1, 0, span);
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
void TextOutput::EndProgressLine() {
  if (redrawHeld_) DrawProgress();
  if (!progressShown_) return;
  if (board_ == nullptr) std::fputc('\n', out_);
  progressShown_ = false;
}

void TextOutput::Line(std::FILE* stream, const std::string& text) {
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

void TextOutput::Warning(const StationWarning& warning) {
  std::lock_guard lock(mutex_);
  Line(err_, "warning: " + Printable(WarningText(warning, port_)));
}

void TextOutput::PhoneDone(PhoneResult result) {
  std::lock_guard lock(mutex_);
  if (!terminal_ || result != PhoneResult::Flashed) return;
  EndProgressLine();
  std::fputc('\a', out_);
  std::fflush(out_);
}

void TextOutput::ShowPhone(const PhoneOutcome& outcome) {
  std::lock_guard lock(mutex_);
  Line(out_, Printable(PhoneLine(outcome, catalog_)));
}

void TextOutput::ShowStationFailure(int, const std::string& text) {
  std::lock_guard lock(mutex_);
  Line(err_, "Error: " + PrintableLines(text));
}

void TextOutput::Error(const std::string& text) {
  std::lock_guard lock(mutex_);
  EndProgressLine();
  if (board_ != nullptr) return board_->Print(err_, text + "\n");
  std::fflush(out_);
  std::fprintf(err_, "%s\n", text.c_str());
  std::fflush(err_);
}

// A station that handled no phone has no summary: its error said how it ended.
void TextOutput::Finished(int, int) {
  std::lock_guard lock(mutex_);
  if (Tally().Total() > 0) Line(out_, SummaryLine(Tally(), Seconds()));
}

void TextOutput::WaitingForPort(const std::string& port) {
  std::lock_guard lock(mutex_);
  Line(out_, Printable(PortLostText(port)));
}

void TextOutput::PortBack(const std::string& device) {
  std::lock_guard lock(mutex_);
  Line(out_, Printable(PortBackText(port_, device)));
}

}  // namespace velkano::cli
