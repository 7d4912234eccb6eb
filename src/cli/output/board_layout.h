#pragma once
// The live board under the scrolling lines: one row per station when the rows fit the
// terminal, a compact cell per station ("ttyUSB0 41% 6s") side by side when they do not;
// never a row wider than the terminal, never more rows than it has. Each station shows its
// state in the words every face uses, a phone's stage with the seconds it has been in it
// ("upload 12 s"), and "stalled" in the warning colour. Pure layout, no terminal: the
// console writer draws what this returns.
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/terminal_screen.h"
#include "shared/phone_outcome.h"
#include "shared/station_state.h"

namespace velkano::cli {

// What one station is doing, as the board shows it.
struct StationStatus {
  std::string port;  // as the board names it ("ttyUSB0"); empty with one station
  StationState state = StationState::Starting;
  // A phone's stage under way (flashing, or finishing with a phone) and when it began: its
  // seconds tick on the board. None between phones.
  std::optional<PhoneStage> stage;
  std::chrono::steady_clock::time_point stageSince;
  bool stalled = false;  // the phone has been in its stage longer than usual
  // Why it waits for its port ("in use by minicom (PID 4242)"; empty for a port gone), or
  // why it ended, when not normally ("not found").
  std::string reason;
  std::optional<int> percent;     // in an upload (the service application or the pack)
  std::string address;            // the 6 hex digits the phone acknowledged last, or ""
  std::optional<double> kBPerSecond;
  std::optional<int> phoneSecondsLeft;  // the phone's, not the stage's
  int phonesDone = 0;
  bool shown = false;  // has a row (one station: only while it uploads)

  bool operator==(const StationStatus&) const = default;
};

// The board's rows for screen at now (each without its line end; colour: "stalled" in the
// warning colour, its escape sequences taking no column).
std::vector<std::string> BoardRows(std::span<const StationStatus> stations, ScreenSize screen,
                                   std::chrono::steady_clock::time_point now, bool colour = false);

// How a port is named on the board: the device's last part ("/dev/ttyUSB0" -> "ttyUSB0",
// "/dev/pts/3" -> "pts/3", "\\.\COM7" -> "COM7").
std::string BoardName(const std::string& port);

}  // namespace velkano::cli
