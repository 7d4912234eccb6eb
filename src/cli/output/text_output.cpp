#include "cli/output/text_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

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

Tone ToneOf(PhoneResult result) {
  switch (result) {
    case PhoneResult::Flashed: return Tone::Good;
    case PhoneResult::NoPack: return Tone::Caution;
    case PhoneResult::Failed: return Tone::Bad;
  }
  return Tone::Plain;
}

}  // namespace

void TextOutput::Line(ConsoleWriter::Stream stream, const std::string& text, Tone tone) {
  const bool colour = stream == ConsoleWriter::Stream::Out ? look_.colourOut : look_.colourErr;
  console_.Write(stream, prefix_ + Toned(text, tone, colour) + "\n");
}

void TextOutput::Detail(const std::string& text) {
  if (!look_.quiet) Line(ConsoleWriter::Stream::Out, text);
}

void TextOutput::ShowStatus() {
  // One station's row is its progress line: shown while a phone is worked on.
  status_.shown = several_ || status_.percent.has_value() || status_.stage.has_value();
  console_.Show(boardIndex_, status_);
}

void TextOutput::RunStarts() {
  std::lock_guard lock(mutex_);
  status_.state = StationState::Starting;
  ShowStatus();
}

void TextOutput::StateChanges(StationState state) {
  std::lock_guard lock(mutex_);
  status_.state = state;
  ShowStatus();
}

void TextOutput::PhoneBegins(int) {
  std::lock_guard lock(mutex_);
  status_.percent.reset();
  status_.address.clear();
  ShowStatus();
}

// The board counts a stage's seconds from its start; the ignition's are the station's
// idle time, not a phone's.
void TextOutput::StageBegins(PhoneStage stage) {
  std::lock_guard lock(mutex_);
  status_.stalled = false;
  if (stage == PhoneStage::Ignition) {
    status_.stage.reset();
  } else {
    status_.stage = stage;
    status_.stageSince = std::chrono::steady_clock::now();
  }
  ShowStatus();
}

void TextOutput::StepBegins(PhoneStep step) {
  std::lock_guard lock(mutex_);
  if (step != PhoneStep::ServiceLoaded) status_.percent.reset();
  ShowStatus();
  if (const char* line = StepLine(step)) Detail(line);
}

void TextOutput::PortOpened(std::uint32_t baud) {
  std::lock_guard lock(mutex_);
  if (look_.verbose) Line(ConsoleWriter::Stream::Out, "  Port: " + Printable(port_) + " at " + std::to_string(baud) +
                                                         " bit/s, 8 data bits, even parity, 1 stop bit, no flow control");
}

void TextOutput::WaitingForPort(const PortWait& wait) {
  std::lock_guard lock(mutex_);
  Line(ConsoleWriter::Stream::Out, Printable(PortWaitText(wait)));
  status_.reason = wait.fault == PortFault::Gone ? std::string() : Printable(PortWaitReason(wait));
  status_.stage.reset();
  status_.percent.reset();
  ShowStatus();
}

void TextOutput::PhoneIdentified(const PhoneIdentity& phone) {
  std::lock_guard lock(mutex_);
  if (!phone.model.empty()) Detail("  Model: " + Printable(phone.model));
  Detail("  Software version: " + HexText(phone.version, 2));
}

void TextOutput::FlashIdRead(std::uint16_t flashId) {
  std::lock_guard lock(mutex_);
  Detail("  Flash id: " + HexText(flashId, 4));
}

void TextOutput::Progress(const UploadProgress& progress) {
  std::lock_guard lock(mutex_);
  phaseStage_ = progress.stage;
  if (!progress.address) return NewPhase(progress.total);
  // The address as the phone acknowledged it: always its six hex digits.
  status_.address = HexText(*progress.address, 6);
  status_.stalled = false;  // a frame acknowledged: the phone goes on
  if (progress.ended) {  // the bar goes; the next step's line follows
    status_.percent.reset();
    ShowStatus();
    return;
  }
  MoveTo(progress.done - 1);
}

void TextOutput::NewPhase(int total) {
  maximum_ = total;
  phaseStart_.reset();
  position_ = 0;
  status_.address.clear();
  status_.kBPerSecond.reset();
  status_.phoneSecondsLeft.reset();
}

void TextOutput::MoveTo(int position) {
  if (position < position_ || !phaseStart_) phaseStart_ = Phase{Throttle::Clock::now(), position};
  position_ = position;
  const int span = std::max(1, maximum_);
  // The last frame is position max - 1; count it as done.
  status_.percent = std::clamp(position + 1, 0, span) * 100 / span;
  Pace();
  if (look_.board) ShowStatus();
}

// The phase's pace so far, and the phone's time left at that pace (while the service
// application loads, its pack upload is still to come).
void TextOutput::Pace() {
  if (!phaseStart_ || position_ <= phaseStart_->position) return;
  const double seconds = std::chrono::duration<double>(Throttle::Clock::now() - phaseStart_->at).count();
  if (seconds <= 0) return;
  const bool service = phaseStage_ == PhoneStage::Service;
  const double framesPerSecond = (position_ - phaseStart_->position) / seconds;
  double framesLeft = std::max(0, maximum_ - 1 - position_);
  if (service) framesLeft += static_cast<double>(kLanguageRegion.Frames());
  const std::size_t frameBytes = service ? kMaxWriteData : kLanguageRegion.frameSize;
  status_.kBPerSecond = framesPerSecond * frameBytes / 1000.0;
  status_.phoneSecondsLeft = static_cast<int>(std::ceil(framesLeft / framesPerSecond));
}

void TextOutput::Warning(const StationWarning& warning) {
  std::lock_guard lock(mutex_);
  Line(ConsoleWriter::Stream::Err, "warning: " + Printable(WarningText(warning, port_)), Tone::Caution);
}

// Said once a stage, and on the board until the phone goes on.
void TextOutput::Stalled(PhoneStage stage, std::uint32_t ms) {
  std::lock_guard lock(mutex_);
  const std::string stageWord = StageWord(stage);
  Line(ConsoleWriter::Stream::Err,
       "warning: the phone has been in " + stageWord + " for " + std::to_string(ms / 1000) +
           " s, longer than usual: it may be stuck (its time-outs still run)",
       Tone::Caution);
  status_.stalled = true;
  ShowStatus();
}

void TextOutput::PhoneDone(PhoneResult result) {
  std::lock_guard lock(mutex_);
  if (look_.bell && result == PhoneResult::Flashed) console_.Write(ConsoleWriter::Stream::Out, "\a");
}

void TextOutput::ShowPhone(const PhoneOutcome& outcome) {
  std::lock_guard lock(mutex_);
  status_.phonesDone = static_cast<int>(Tally().Total());
  status_.stage.reset();
  status_.stalled = false;
  status_.percent.reset();
  ShowStatus();
  Line(ConsoleWriter::Stream::Out, Printable(PhoneLine(outcome, catalog_)), ToneOf(outcome.result));
  if (look_.verbose && outcome.roundTrips) {
    char figures[96];
    std::snprintf(figures, sizeof figures, "  Round trips: median %.2f ms, 95th percentile %.2f ms",
                  outcome.roundTrips->medianMs, outcome.roundTrips->p95Ms);
    Line(ConsoleWriter::Stream::Out, figures);
  }
}

void TextOutput::ShowStationFailure(int, const std::string& text) {
  std::lock_guard lock(mutex_);
  status_.reason = Printable(text.substr(0, text.find('\n')));
  status_.stage.reset();
  status_.percent.reset();
  ShowStatus();
  Line(ConsoleWriter::Stream::Err, "Error: " + PrintableLines(text), Tone::Bad);
}

void TextOutput::Error(const std::string& text) {
  std::lock_guard lock(mutex_);
  const std::string prefix = std::exchange(prefix_, "");  // the text names its station itself
  Line(ConsoleWriter::Stream::Err, text, Tone::Bad);
  prefix_ = prefix;
}

// A station that handled no phone has no summary: its error said how it ended.
void TextOutput::Finished(int, int) {
  std::lock_guard lock(mutex_);
  status_.state = StationState::Ended;
  status_.stage.reset();
  status_.percent.reset();
  ShowStatus();
  // One of several stations has its line whatever ended it, its phones or none.
  if (Tally().Total() > 0 || several_) Line(ConsoleWriter::Stream::Out, SummaryLine(Tally(), Seconds()));
}

void TextOutput::PortBack(const std::string& device) {
  std::lock_guard lock(mutex_);
  status_.reason.clear();
  Line(ConsoleWriter::Stream::Out, Printable(PortBackText(port_, device)));
}

}  // namespace velkano::cli
