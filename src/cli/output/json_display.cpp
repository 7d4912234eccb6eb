/*
 * Turns the display calls into JSON lines on out_, each with the event's name, the seconds since
 * start_ and the current phone, plus the port when portInEvents_ is set. Every public method takes
 * mutex_, so calls from several threads give whole lines one after another. Address texts and
 * progress positions are not written at once: Hold keeps only the newest of each in its slot, and
 * SendHeld writes them when readout_ lets one pass or before any other event. Messages and
 * warnings also go to err_ as plain text, and every line is flushed as soon as it is written.
 */
#include "cli/output/json_display.h"

#include "cli/output/phone_lines.h"
#include "record/phone_record.h"
#include "shared/json_writer.h"

namespace velkano::cli {

namespace {

// A value outside the listed cases falls through to the generic "field".
const char* FieldName(Field field) {
  switch (field) {
    case Field::Status: return "status";
    case Field::PortState: return "port";
    case Field::Model: return "model";
    case Field::Version: return "version";
    case Field::Flash: return "flash";
    case Field::Address: return "address";
    case Field::Phones: return "phones";
    case Field::Elapsed: return "elapsed";
    case Field::Rate: return "rate";
    case Field::PackNumber: return "pack";
    case Field::PackLanguages: return "languages";
    case Field::PackVersions: return "versions";
    case Field::Button: return "button";
  }
  return "field";
}

}  // namespace

// Seconds since construction, printed with three decimals by Write: 2.5 s becomes "t":2.500.
double JsonDisplay::Now() const {
  return std::chrono::duration<double>(Throttle::Clock::now() - start_).count();
}

// A comma follows the head only when fields is non-empty, so a beep stays valid JSON, e.g.
// {"event":"beep","t":1.250,"phone":2}.
void JsonDisplay::Write(const char* event, double t, const std::string& fields) {
  char head[96];
  std::snprintf(head, sizeof head, "{\"event\":\"%s\",\"t\":%.3f,\"phone\":%u", event, t,
                static_cast<unsigned>(phone_.load()));
  const std::string port = portInEvents_ ? ",\"port\":" + JsonString(port_) : "";
  std::fprintf(out_, "%s%s%s%s}\n", head, port.c_str(), fields.empty() ? "" : ",", fields.c_str());
  // Flushed per line so a reader on a pipe gets each event as soon as it happens.
  std::fflush(out_);
}

void JsonDisplay::SendHeld() {
  // In the order they happened.
  if (heldAddress_ && heldProgress_ && heldProgress_->t < heldAddress_->t) std::swap(heldAddress_, heldProgress_);
  // Each slot is reset after it is written, so a held event goes out once; with an address held at
  // t=1.20 and progress at t=1.10, the swap above sends the progress first.
  for (std::optional<Held>* held : {&heldAddress_, &heldProgress_}) {
    if (!*held) continue;
    Write((*held)->event, (*held)->t, (*held)->fields);
    held->reset();
  }
}

// The held readouts go out before this event, so no event appears ahead of an older address or
// position.
void JsonDisplay::Emit(const char* event, const std::string& fields) {
  SendHeld();
  Write(event, Now(), fields);
}

// The slot is overwritten, so between two passes of readout_ only the newest update of each kind
// survives; its t is when it was held, not when it is sent.
void JsonDisplay::Hold(std::optional<Held>& slot, const char* event, const std::string& fields) {
  const auto now = Throttle::Clock::now();
  slot = Held{event, std::chrono::duration<double>(now - start_).count(), fields};
  // When the throttle refuses, the update waits for the next Hold that passes or for the next
  // Emit.
  if (readout_.Pass(now)) SendHeld();
}

void JsonDisplay::SetText(Field field, std::string_view text) {
  std::lock_guard lock(mutex_);
  const std::string fields = std::string("\"field\":\"") + FieldName(field) + "\",\"text\":" + JsonString(text);
  // Only address texts are throttled; every other field goes out at once.
  if (field == Field::Address) Hold(heldAddress_, "field", fields);
  else Emit("field", fields);
}

void JsonDisplay::SetProgressRange(int minimum, int maximum) {
  std::lock_guard lock(mutex_);
  Emit("range", "\"min\":" + std::to_string(minimum) + ",\"max\":" + std::to_string(maximum));
}

void JsonDisplay::SetProgressPos(int position) {
  std::lock_guard lock(mutex_);
  // Going back starts another phase: the position the last one ended at goes out first.
  if (heldProgress_ && position < lastPosition_) SendHeld();
  // Kept for the next call: 900 followed by 0 sends the held 900 before 0 is held.
  lastPosition_ = position;
  Hold(heldProgress_, "progress", "\"position\":" + std::to_string(position));
}

void JsonDisplay::ShowMessage(std::string_view text, std::string_view title, BoxKind kind) {
  std::lock_guard lock(mutex_);
  Emit("message", "\"title\":" + JsonString(title) + ",\"kind\":\"" + (kind == BoxKind::Error ? "error" : "plain") +
                      "\",\"text\":" + JsonString(text));
  // The stderr copy reads "port: title: text", with the port only when portInEvents_ is set.
  std::fprintf(err_, "%s%.*s: %.*s\n", portInEvents_ ? (port_ + ": ").c_str() : "", static_cast<int>(title.size()), title.data(), static_cast<int>(text.size()),
               text.data());
  std::fflush(err_);
}

void JsonDisplay::Warn(std::string_view text) {
  std::lock_guard lock(mutex_);
  Emit("warning", "\"text\":" + JsonString(text));
  std::fprintf(err_, "%swarning: %.*s\n", portInEvents_ ? (port_ + ": ").c_str() : "", static_cast<int>(text.size()), text.data());
  std::fflush(err_);
}

void JsonDisplay::Beep() {
  std::lock_guard lock(mutex_);
  Emit("beep", "");
}

void JsonDisplay::ShowPhone(const PhoneOutcome& outcome) {
  std::lock_guard lock(mutex_);
  // This line is written without Emit, so the held readouts are sent here to keep the order.
  SendHeld();
  // The record's own "phone" is the event's.
  std::fprintf(out_, "{\"event\":\"phone\",\"t\":%.3f,%s}\n", Now(), PhoneRecordFields(outcome, port_).c_str());
  std::fflush(out_);
}

void JsonDisplay::Finished(int runCode, int status) {
  std::lock_guard lock(mutex_);
  const PhoneTally& tally = Tally();
  const double seconds = Seconds();
  char secondsText[32];
  std::snprintf(secondsText, sizeof secondsText, "%.3f", seconds);
  // Phones per hour come from PhonesPerHour, e.g. 3 phones in 31.2 s give 346; held readouts go
  // out first through Emit.
  Emit("end", "\"code\":" + std::to_string(runCode) + ",\"status\":" + std::to_string(status) +
                  ",\"phones\":" + std::to_string(tally.Total()) + ",\"flashed\":" + std::to_string(tally.flashed) +
                  ",\"no_pack\":" + std::to_string(tally.noPack) + ",\"failed\":" + std::to_string(tally.failed) +
                  ",\"seconds\":" + secondsText + ",\"phones_per_hour\":" +
                  std::to_string(PhonesPerHour(tally.Total(), seconds)));
}

}  // namespace velkano::cli
