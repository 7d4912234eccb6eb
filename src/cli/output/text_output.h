#pragma once
// A station's run as text: one plain line per step and per piece of the phone's data, one
// line per phone, a summary at the end; on a terminal the station's row of the live board
// (its progress, the phone's time left). Warnings and a failure that is no phone's go to
// stderr. With several stations every line starts with the station's port
// ("/dev/ttyUSB0: phone 1: flashed ..."). Everything goes through the console writer:
// the station never waits on its reader.
#include <mutex>
#include <optional>
#include <string>

#include "catalog/catalog.h"
#include "cli/output/board_layout.h"
#include "cli/output/console_look.h"
#include "cli/output/console_output.h"
#include "cli/output/console_writer.h"
#include "shared/throttle.h"

namespace velkano::cli {

class TextOutput final : public ConsoleOutput {
 public:
  // port names the station in its warnings (and on the board).
  TextOutput(ConsoleWriter& console, const PackCatalog& catalog, std::string port, ConsoleLook look = {})
      : console_(console), catalog_(catalog), port_(std::move(port)), look_(look) {}
  // One of several stations: its lines start with "<port>: ", its board row is boardIndex.
  void AsStation(std::size_t boardIndex) {
    prefix_ = port_ + ": ";
    boardIndex_ = boardIndex;
    status_.port = BoardName(port_);
    several_ = true;
  }

  void RunStarts() override;
  void StateChanges(StationState state) override;
  void PhoneBegins(int phone) override;
  void StageBegins(PhoneStage stage) override;
  void StepBegins(PhoneStep step) override;
  void PortOpened(std::uint32_t baud) override;
  void WaitingForPort(const PortWait& wait) override;
  void PhoneIdentified(const PhoneIdentity& phone) override;
  void FlashIdRead(std::uint16_t flashId) override;
  void Progress(const UploadProgress& progress) override;
  void Warning(const StationWarning& warning) override;
  void Stalled(PhoneStage stage, std::uint32_t ms) override;
  void PhoneDone(PhoneResult result) override;
  void Finished(int runCode, int status) override;
  void PortBack(const std::string& device) override;
  // A line on stderr as it stands (a record not written).
  void Error(const std::string& text);

 private:
  void ShowPhone(const PhoneOutcome& outcome) override;
  void ShowStationFailure(int code, const std::string& text) override;
  void NewPhase(int total);
  void MoveTo(int position);
  void Pace();
  void ShowStatus();
  // A whole line of text onto stream, prefixed, in tone's colour where the stream has it.
  void Line(ConsoleWriter::Stream stream, const std::string& text, Tone tone = Tone::Plain);
  // A line only the default and verbose outputs show.
  void Detail(const std::string& text);

  ConsoleWriter& console_;
  const PackCatalog& catalog_;
  const std::string port_;
  const ConsoleLook look_;
  std::string prefix_;
  std::size_t boardIndex_ = 0;
  bool several_ = false;
  std::mutex mutex_;
  StationStatus status_;
  int maximum_ = 0, position_ = 0;
  PhoneStage phaseStage_ = PhoneStage::Upload;
  // Where the progress bar's phase began, for its pace.
  struct Phase {
    Throttle::Clock::time_point at;
    int position;
  };
  std::optional<Phase> phaseStart_;
};

}  // namespace velkano::cli
