#pragma once
// A line's report as figures: what the text, the JSON and the page all show, computed once
// so that they agree.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/report/line_tally.h"

namespace velkano::cli {

struct StationFigures {
  std::string host, port;  // empty for the total
  std::uint64_t phones = 0, flashed = 0, noPack = 0, failed = 0;
  std::optional<double> yield;          // flashed / phones, 0 to 1
  std::optional<double> phonesPerHour;  // phones / (end of the last - start of the first), in hours
  std::optional<double> secondsMedian, secondsP95;  // of the flashed phones
  std::optional<double> rttP95Ms;       // the 95th percentile of the phones' round-trip p95
  bool slowAdapter = false;             // rttP95Ms above kSlowRoundTripMs
  std::map<std::string, std::uint64_t> byStage;
  std::map<int, std::uint64_t> byCode;
};

struct LineReport {
  std::uint64_t records = 0, damagedLines = 0;
  std::size_t logs = 0;
  std::optional<std::int64_t> firstMs, lastMs;  // the earliest and latest record's time
  std::vector<StationFigures> stations;          // by host, then port
  StationFigures total;
};

// Sorts the tally's figures in place (the page reads them sorted).
StationFigures FiguresOf(StationTally& tally);
LineReport ReportOf(LineTally& tally, StationTally& total, std::size_t logs);

// A failure code as the operator knows it: "boot sequence failed" for 9.
std::string CodeName(int code);

}  // namespace velkano::cli
