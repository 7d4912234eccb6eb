/*
 * Turns one station's observer calls into JSON lines and hands them to the shared ConsoleWriter,
 * whose own thread writes them. Each line carries the event, the schema kJsonSchema, t, the phone,
 * and the port when portInEvents_ is set. Every public method takes mutex_ and goes through Emit,
 * which first sends any held progress event so that the lines keep their order. Progress frames
 * that have an address and have not ended are kept in heldProgress_. They go out only when
 * readout_ lets them pass or before the next event, and they are written as updates that the
 * writer may drop; every other line is an ordinary line. stageStart_, set by StageBegins, gives
 * the stage_seconds of step and progress events.
 */
#include "cli/output/json_output.h"

#include <cstdio>

#include "cli/output/json_events.h"
#include "cli/output/phone_lines.h"
#include "cli/output/port_return_text.h"
#include "cli/terminal/printable.h"
#include "record/phone_record.h"
#include "shared/hex_text.h"
#include "shared/json_writer.h"

namespace velkano::cli {

namespace {

// Key("done") gives "\"done\":", the quoted key with its colon, ready for a value.
std::string Key(const char* name) { return std::string("\"") + name + "\":"; }

// A kind outside the listed cases becomes the generic "warning".
const char* WarningWord(StationWarning::Kind kind) {
  switch (kind) {
    case StationWarning::Kind::DemoImage: return "demo_image";
    case StationWarning::Kind::SlowAdapter: return "slow_adapter";
  }
  return "warning";
}

}  // namespace

// One decimal: 12.34 s in the stage gives "stage_seconds":12.3.
std::string JsonOutput::StageSeconds(Throttle::Clock::time_point now) const {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", std::chrono::duration<double>(now - stageStart_).count());
  return Key("stage_seconds") + seconds;
}

double JsonOutput::Now() const {
  return std::chrono::duration<double>(Throttle::Clock::now() - start_).count();
}

void JsonOutput::Write(const char* event, double t, const std::string& fields, bool update) {
  char head[128];
  std::snprintf(head, sizeof head, "{\"event\":\"%s\",\"schema\":%d,\"t\":%.3f,\"phone\":%u", event, kJsonSchema, t,
                static_cast<unsigned>(phone_.load()));
  const std::string port = portInEvents_ ? ",\"port\":" + JsonString(port_) : "";
  // A comma follows the head only when fields is non-empty, so phone_begins, which has no fields,
  // stays valid JSON.
  std::string line = head + port + (fields.empty() ? "" : ",") + fields + "}\n";
  // update picks WriteUpdate, which the writer may drop behind its waiting updates; other lines
  // wait for the reader.
  if (update) console_.WriteUpdate(ConsoleWriter::Stream::Out, std::move(line));
  else console_.Write(ConsoleWriter::Stream::Out, std::move(line));
}

void JsonOutput::SendHeld() {
  // Progress is the only kind of event that is held back.
  if (!heldProgress_) return;
  Write("progress", heldProgress_->t, heldProgress_->fields, true);  // a frame between: may go
  heldProgress_.reset();
}

void JsonOutput::Emit(const char* event, const std::string& fields) {
  SendHeld();
  Write(event, Now(), fields);
}

void JsonOutput::PhoneBegins(int phone) {
  std::lock_guard lock(mutex_);
  // The held frame goes out before phone_ changes, so it keeps the number of the phone it belongs
  // to.
  SendHeld();
  phone_.store(phone);
  Emit("phone_begins", "");
}

void JsonOutput::StageBegins(PhoneStage stage) {
  std::lock_guard lock(mutex_);
  // Reset before the event so that the stage's steps and progress count their seconds from here.
  stageStart_ = Throttle::Clock::now();
  Emit("stage", Key("stage") + JsonString(StageWord(stage)));
}

void JsonOutput::StepBegins(PhoneStep step) {
  std::lock_guard lock(mutex_);
  // The stage is derived from the step, so a step event names both.
  Emit("step", Key("stage") + JsonString(StageWord(StageOf(step))) + "," + Key("step") + JsonString(StepWord(step)) +
                   "," + StageSeconds(Throttle::Clock::now()));
}

void JsonOutput::PortOpened(std::uint32_t baud) {
  std::lock_guard lock(mutex_);
  Emit("line", Key("state") + "\"open\"," + Key("baud") + std::to_string(baud));
}

void JsonOutput::PortClosed() {
  std::lock_guard lock(mutex_);
  // A closed line has no speed, so baud is JSON null.
  Emit("line", Key("state") + "\"closed\"," + Key("baud") + "null");
}

void JsonOutput::PhoneIdentified(const PhoneIdentity& phone) {
  std::lock_guard lock(mutex_);
  // The version goes out as a two-digit hex string.
  Emit("phone_identified", Key("model") + JsonString(phone.model) + "," + Key("version") +
                               JsonString(HexText(phone.version, 2)));
}

void JsonOutput::FlashIdRead(std::uint16_t flashId) {
  std::lock_guard lock(mutex_);
  Emit("flash_id", Key("flash_id") + JsonString(HexText(flashId, 4)));
}

// The start and the end of an upload always go out; the frames between at most about 25
// times a second, the newest replacing one held back.
void JsonOutput::Progress(const UploadProgress& progress) {
  std::lock_guard lock(mutex_);
  // Service-stage addresses print as 4 hex digits and other stages as 6.
  const int digits = progress.stage == PhoneStage::Service ? 4 : 6;
  const std::string fields =
      Key("stage") + JsonString(StageWord(progress.stage)) + "," + Key("done") + std::to_string(progress.done) + "," +
      Key("total") + std::to_string(progress.total) + "," + Key("address") +
      (progress.address ? JsonString(HexText(*progress.address, digits)) : "null") + "," + Key("ended") +
      (progress.ended ? "true" : "false") + "," + StageSeconds(Throttle::Clock::now());
  // A frame without an address or with ended set goes out at once through Emit, which first sends
  // any held frame, so the first and last frames of an upload are never dropped.
  if (!progress.address || progress.ended) return Emit("progress", fields);
  const auto now = Throttle::Clock::now();
  // t is stamped now and any earlier held frame is overwritten.
  heldProgress_ = Held{std::chrono::duration<double>(now - start_).count(), fields};
  // When readout_ refuses, the frame waits for a later pass or the next Emit.
  if (readout_.Pass(now)) SendHeld();
}

void JsonOutput::Warning(const StationWarning& warning) {
  std::lock_guard lock(mutex_);
  Emit("warning", Key("kind") + JsonString(WarningWord(warning.kind)) + "," + Key("text") +
                      JsonString(WarningText(warning, port_)));
}

void JsonOutput::Stalled(PhoneStage stage, std::uint32_t ms) {
  std::lock_guard lock(mutex_);
  char seconds[32];
  // Milliseconds become seconds with one decimal, e.g. 2500 gives "2.5".
  std::snprintf(seconds, sizeof seconds, "%.1f", ms / 1000.0);
  Emit("stalled", Key("stage") + JsonString(StageWord(stage)) + "," + Key("seconds") + seconds);
}

void JsonOutput::ShowPhone(const PhoneOutcome& outcome) {
  std::lock_guard lock(mutex_);
  // This line bypasses Emit, so the held progress is sent here first.
  SendHeld();
  // The record's own "phone" and "port" are the event's.
  char head[64];
  std::snprintf(head, sizeof head, "{\"event\":\"phone\",\"schema\":%d,\"t\":%.3f,", kJsonSchema, Now());
  // The record supplies its own phone and port from outcome.port, not from port_.
  console_.Write(ConsoleWriter::Stream::Out, head + PhoneRecordFields(outcome, outcome.port) + "}\n");
}

void JsonOutput::ShowStationFailure(int code, const std::string& text) {
  std::lock_guard lock(mutex_);
  Emit("error", Key("code") + std::to_string(code) + "," + Key("text") + JsonString(text));
  // The failure also goes to stderr as printable text, prefixed with the port when several
  // stations run.
  console_.Write(ConsoleWriter::Stream::Err,
                 (portInEvents_ ? Printable(port_) + ": " : std::string()) + PrintableLines(text) + "\n");
}

void JsonOutput::Finished(int runCode, int status) {
  std::lock_guard lock(mutex_);
  const PhoneTally& tally = Tally();
  const double seconds = Seconds();
  char secondsText[32];
  std::snprintf(secondsText, sizeof secondsText, "%.3f", seconds);
  // Tally and Seconds come from ConsoleOutput; phones_per_hour is PhonesPerHour of the total.
  Emit("end", "\"code\":" + std::to_string(runCode) + ",\"status\":" + std::to_string(status) +
                  ",\"phones\":" + std::to_string(tally.Total()) + ",\"flashed\":" + std::to_string(tally.flashed) +
                  ",\"no_pack\":" + std::to_string(tally.noPack) + ",\"failed\":" + std::to_string(tally.failed) +
                  ",\"seconds\":" + secondsText + ",\"phones_per_hour\":" +
                  std::to_string(PhonesPerHour(tally.Total(), seconds)));
}

void JsonOutput::WaitingForPort(const PortWait& wait) {
  std::lock_guard lock(mutex_);
  const std::string text = Key("text") + JsonString(PortWaitText(wait));
  // A port that went away gives port_lost with only the port and its text.
  if (wait.fault == PortFault::Gone) return Emit("port_lost", Key("port_id") + JsonString(wait.port) + "," + text);
  // A port that would not open: why, and who holds it where the system tells.
  std::string holder = Key("holder_pid") + "null," + Key("holder_program") + "null,";
  // With no holder known, both holder keys stay null; a holder without a program name has
  // holder_program null.
  if (wait.holder)
    holder = Key("holder_pid") + std::to_string(wait.holder->pid) + "," + Key("holder_program") +
             (wait.holder->program.empty() ? "null" : JsonString(wait.holder->program)) + ",";
  Emit("port_waiting", Key("port_id") + JsonString(wait.port) + "," + Key("fault") +
                           JsonString(PortFaultWord(wait.fault)) + "," + holder + text);
}

void JsonOutput::StateChanges(StationState state) {
  std::lock_guard lock(mutex_);
  Emit("station_state", Key("state") + JsonString(StateWord(state)));
}

void JsonOutput::PortBack(const std::string& device) {
  std::lock_guard lock(mutex_);
  // port_id is this station's own port_; device is where it came back.
  Emit("port_back", Key("port_id") + JsonString(port_) + "," + Key("device") + JsonString(device) + "," +
                        Key("text") + JsonString(PortBackText(port_, device)));
}

}  // namespace velkano::cli
