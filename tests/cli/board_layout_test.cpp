// The live board's layout: at several widths and heights and station counts, never a row
// wider than the terminal (less its last column) nor more rows than it has, and the most
// needed details (port, percent, the phone's time left) kept longest.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cli/output/board_layout.h"

namespace velkano::cli {
namespace {

StationStatus Uploading(std::string port, int percent) {
  StationStatus s;
  s.port = std::move(port);
  s.stage = "upload";
  s.percent = percent;
  s.address = "0C6A40";
  s.kBPerSecond = 6.1;
  s.phoneSecondsLeft = 6;
  s.phonesDone = 2;
  s.shown = true;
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
  StationStatus waiting;
  waiting.port = "ttyUSB1";
  waiting.stage = "waiting for the phone";
  waiting.shown = true;
  StationStatus single = Uploading("", 42);
  StationStatus singleHidden = single;
  singleHidden.percent.reset();
  singleHidden.shown = false;
  const Case cases[] = {
      {"one station, wide: the whole progress line", {single}, {120, 24},
       {"  upload  [############..................]   42%  0C6A40  6.1 kB/s  phone 6 s left"}},
      {"one station at 80: the shorter bar", {single}, {80, 24},
       {"  upload  [####......]   42%  0C6A40  6.1 kB/s  phone 6 s left"}},
      {"one station at 40: percent and the phone's time left", {single}, {40, 24},
       {"  upload   42%  0C6A40  phone 6 s left"}},
      {"one station at 20: what fits", {single}, {20, 24}, {"   42%"}},
      {"one station not uploading: no row", {singleHidden}, {80, 24}, {}},
      {"two stations at 80: a row each", {Uploading("ttyUSB0", 41), waiting}, {80, 24},
       {"ttyUSB0  upload  [####......]   41%  0C6A40  6.1 kB/s  phone 6 s left  2 done",
        "ttyUSB1  waiting for the phone"}},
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
    const std::vector<std::string> rows = BoardRows(c.stations, c.screen);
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
