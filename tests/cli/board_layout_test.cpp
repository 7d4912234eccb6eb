// The live board's layout: at several widths and heights and station counts, never a row
// wider than the terminal (less its last column) nor more rows than it has, and the most
// needed details (port, percent, the phone's time left, "stalled") kept longest; each
// state in its words, a stage's seconds counted at the time drawn.
#include <gtest/gtest.h>

#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include "cli/output/board_layout.h"

namespace velkano::cli {
namespace {

// The time every board of these cases is drawn at.
const std::chrono::steady_clock::time_point kNow = std::chrono::steady_clock::now();

StationStatus Uploading(std::string port, int percent) {
  StationStatus s;
  s.port = std::move(port);
  s.state = StationState::Flashing;
  s.stage = PhoneStage::Upload;
  s.stageSince = kNow - std::chrono::milliseconds(12900);
  s.percent = percent;
  s.address = "0C6A40";
  s.kBPerSecond = 6.1;
  s.phoneSecondsLeft = 6;
  s.phonesDone = 2;
  s.shown = true;
  return s;
}

StationStatus InState(std::string port, StationState state, std::string reason = "") {
  StationStatus s;
  s.port = std::move(port);
  s.state = state;
  s.reason = std::move(reason);
  s.shown = true;
  return s;
}

StationStatus Stalled(std::string port, PhoneStage stage, int seconds) {
  StationStatus s = InState(std::move(port), StationState::Flashing);
  s.stage = stage;
  s.stageSince = kNow - std::chrono::seconds(seconds);
  s.stalled = true;
  return s;
}

std::vector<StationStatus> Stations(int count) {
  std::vector<StationStatus> all;
  for (int i = 0; i < count; ++i) all.push_back(Uploading("ttyUSB" + std::to_string(i), 41));
  return all;
}

struct Case {
  const char* what;
  std::vector<StationStatus> stations;
  ScreenSize screen;
  std::vector<std::string> rows;  // exactly these rows; empty: only the bounds are checked
};

TEST(BoardLayout, RowsFitEveryScreen) {
  const StationStatus waiting = InState("ttyUSB1", StationState::WaitingPhone);
  StationStatus finishing = Uploading("ttyUSB2", 80);
  finishing.state = StationState::Finishing;
  StationStatus stalledUpload = Uploading("ttyUSB3", 50);
  stalledUpload.stalled = true;
  std::vector<StationStatus> eightStalled = Stations(8);
  eightStalled[1] = Stalled("ttyUSB1", PhoneStage::Erase, 6);
  StationStatus single = Uploading("", 42);
  StationStatus singleHidden = single;
  singleHidden.percent.reset();
  singleHidden.shown = false;
  const Case cases[] = {
      {"one station, wide: the whole progress line", {single}, {120, 24},
       {"  upload 12 s  [############..................]   42%  0C6A40  6.1 kB/s  phone 6 s left"}},
      {"one station at 80: the shorter bar", {single}, {80, 24},
       {"  upload 12 s  [####......]   42%  0C6A40  6.1 kB/s  phone 6 s left"}},
      {"one station at 40: percent and the phone's time left", {single}, {40, 24},
       {"  upload 12 s   42%  phone 6 s left"}},
      {"one station at 20: what fits", {single}, {20, 24}, {"   42%"}},
      {"one station not uploading: no row", {singleHidden}, {80, 24}, {}},
      {"two stations at 80: a row each", {Uploading("ttyUSB0", 41), waiting}, {80, 24},
       {"ttyUSB0  upload 12 s  [####......]   41%  0C6A40  6.1 kB/s  phone 6 s left",
        "ttyUSB1  waiting for the phone"}},
      {"every state in its words", {InState("ttyUSB0", StationState::Starting),
                                    InState("ttyUSB1", StationState::WaitingPort, "in use by minicom (PID 4242)"),
                                    InState("ttyUSB2", StationState::WaitingPort),
                                    InState("ttyUSB3", StationState::WaitingPhone),
                                    Stalled("ttyUSB4", PhoneStage::Boot, 9), finishing,
                                    InState("ttyUSB6", StationState::Ended),
                                    InState("ttyUSB7", StationState::Ended, "not found")},
       {80, 24},
       {"ttyUSB0  starting", "ttyUSB1  waiting for the port (in use by minicom (PID 4242))",
        "ttyUSB2  waiting for the port", "ttyUSB3  waiting for the phone", "ttyUSB4  boot 9 s  stalled",
        "ttyUSB2  finishing  upload 12 s  [########..]   80%  0C6A40  phone 6 s left",
        "ttyUSB6  ended", "ttyUSB7  ended: not found"}},
      {"stalled stays when the row is narrow", {stalledUpload, waiting}, {40, 24},
       {"ttyUSB3  stalled   50%  phone 6 s left", "ttyUSB1  waiting for the phone"}},
      {"stalled in a compact cell", eightStalled, {40, 6},
       {"ttyUSB0 41% 6s", "ttyUSB1 erase 6 s stalled", "ttyUSB2 41% 6s  ttyUSB3 41% 6s",
        "ttyUSB4 41% 6s  ttyUSB5 41% 6s", "ttyUSB6 41% 6s  ttyUSB7 41% 6s"}},
      {"four at 40", Stations(4), {40, 24}, {}},
      {"eight at 80 on 24 rows: a row each", Stations(8), {80, 24}, {}},
      {"eight at 40 on 6 rows: compact cells", Stations(8), {40, 6},
       {"ttyUSB0 41% 6s  ttyUSB1 41% 6s", "ttyUSB2 41% 6s  ttyUSB3 41% 6s", "ttyUSB4 41% 6s  ttyUSB5 41% 6s",
        "ttyUSB6 41% 6s  ttyUSB7 41% 6s"}},
      {"eight at 40 on 4 rows: the rest counted", Stations(8), {40, 4},
       {"ttyUSB0 41% 6s  ttyUSB1 41% 6s", "ttyUSB2 41% 6s  ttyUSB3 41% 6s", "ttyUSB4 41% 6s  ttyUSB5 41% 6s +2 more"}},
      {"eight on a tiny screen", Stations(8), {10, 2}, {}},
      {"a size not known: 80 x 24", Stations(2), {0, 0}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> rows = BoardRows(c.stations, c.screen, kNow);
    const int columns = c.screen.columns > 0 ? c.screen.columns : 80;
    const int height = c.screen.rows > 0 ? c.screen.rows : 24;
    EXPECT_LT(static_cast<int>(rows.size()), std::max(2, height)) << c.what;
    for (const std::string& row : rows) {
      EXPECT_LT(static_cast<int>(row.size()), std::max(2, columns)) << c.what << ": " << row;
      EXPECT_EQ(row.find('\n'), std::string::npos) << c.what;
      // an address on the board is the six digits the phone acknowledged
      static const std::regex address("\\b0[0-9A-F]{3,}\\b");
      for (std::sregex_iterator it(row.begin(), row.end(), address), end; it != end; ++it)
        EXPECT_EQ(it->str().size(), 6u) << c.what << ": " << row;
    }
    if (!c.rows.empty() || std::string(c.what).find("no row") != std::string::npos) {
      EXPECT_EQ(rows, c.rows) << c.what;
    }
  }
}

// A stage's seconds tick with the time the board is drawn at, and nothing else changes.
TEST(BoardLayout, StageSecondsCountFromTheStagesStart) {
  const StationStatus stalled = Stalled("ttyUSB0", PhoneStage::Boot, 0);
  const std::vector<StationStatus> one{stalled, InState("ttyUSB1", StationState::WaitingPhone)};
  EXPECT_EQ(BoardRows(one, {80, 24}, kNow)[0], "ttyUSB0  boot 0 s  stalled");
  EXPECT_EQ(BoardRows(one, {80, 24}, kNow + std::chrono::milliseconds(999))[0], "ttyUSB0  boot 0 s  stalled");
  EXPECT_EQ(BoardRows(one, {80, 24}, kNow + std::chrono::seconds(306))[0], "ttyUSB0  boot 306 s  stalled");
  EXPECT_EQ(BoardRows(one, {80, 24}, kNow)[1], BoardRows(one, {80, 24}, kNow + std::chrono::hours(5))[1]);
}

// In colour "stalled" is in the warning colour, and its escape sequences take no column:
// the row with them reads as the row without.
TEST(BoardLayout, StalledInTheWarningColour) {
  std::vector<StationStatus> stations = Stations(8);
  stations[2] = Stalled("ttyUSB2", PhoneStage::Erase, 7);
  // (the screen, "stalled" has room on it)
  for (const auto& [screen, room] : {std::pair{ScreenSize{80, 24}, true}, std::pair{ScreenSize{40, 24}, true},
                                     std::pair{ScreenSize{40, 6}, true}, std::pair{ScreenSize{12, 3}, false}}) {
    const std::vector<std::string> plain = BoardRows(stations, screen, kNow);
    const std::vector<std::string> coloured = BoardRows(stations, screen, kNow, true);
    ASSERT_EQ(plain.size(), coloured.size());
    for (std::size_t i = 0; i < plain.size(); ++i)
      EXPECT_EQ(std::regex_replace(coloured[i], std::regex("\033\\[[0-9]*m"), ""), plain[i]) << screen.columns;
    const std::string all = std::accumulate(coloured.begin(), coloured.end(), std::string());
    if (room) {
      EXPECT_NE(all.find("\033[33mstalled"), std::string::npos) << screen.columns << "x" << screen.rows;
    }
  }
}

TEST(BoardLayout, BoardNameIsTheDevicesLastPart) {
  EXPECT_EQ(BoardName("/dev/ttyUSB0"), "ttyUSB0");
  EXPECT_EQ(BoardName("\\\\.\\COM7"), "COM7");
  EXPECT_EQ(BoardName("COM3"), "COM3");
  EXPECT_EQ(BoardName("/dev/pts/3"), "pts/3");
  EXPECT_EQ(BoardName("/dev/serial/by-id/usb-FTDI_A1-if00-port0"), "usb-FTDI_A1-if00-port0");
  EXPECT_EQ(BoardName("/dev/"), "/dev/");
}

}  // namespace
}  // namespace velkano::cli
