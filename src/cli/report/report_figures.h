#pragma once
// A line's report as figures: what the text, the JSON and the page all show, computed once
// so that they agree.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/report/line_tally.h"
#include "cli/report/shifts.h"

namespace velkano::cli {

struct StationFigures {
  std::string host, port;  // empty for the total
  std::uint64_t phones = 0, flashed = 0, noPack = 0, failed = 0;
  std::uint64_t aborted = 0;            // of the failed: stopped by the operator (code 6)
  std::optional<double> yield;          // flashed / phones, 0 to 1
  std::optional<double> yieldWithoutAborted;  // flashed / (phones - aborted)
  std::optional<double> phonesPerHour;  // phones / (end of the last - start of the first), in hours
  std::optional<double> secondsMedian, secondsP95;  // of the flashed phones
  std::optional<double> rttMedianMs;    // the median of the phones' round-trip medians
  std::optional<double> rttP95Ms;       // the 95th percentile of the phones' round-trip p95
  bool slowAdapter = false;             // IsSlowAdapter(rttMedianMs)
  std::map<std::string, std::uint64_t> byStage;
  std::map<int, std::uint64_t> byCode;
  std::map<std::string, std::uint64_t> noPackByVersion;  // the images to obtain
};

// A row of the line's table over time: an hour, or a day when the records span more than
// three days.
struct PeriodRow {
  std::int64_t startMs = 0, endMs = 0;  // in UTC: a day on a zone's clock may last 23 or 25 hours
  HourCount count;
  std::optional<double> yield, yieldWithoutAborted;
};

// The phones of one pack, or of one model.
struct NameFigures {
  std::string name;  // empty: not known (the record's null: failed before the lookup, or before it was read)
  std::uint64_t phones = 0, flashed = 0, noPack = 0, failed = 0;
  std::optional<double> yield;          // flashed / phones
  std::optional<double> secondsMedian;  // of the flashed phones
};

struct LineReport {
  std::uint64_t records = 0, damagedLines = 0;
  std::size_t logs = 0;
  std::optional<std::int64_t> firstMs, lastMs;  // the earliest and latest record's time
  std::vector<StationFigures> stations;          // by host, then port
  StationFigures total;
  ReportClock clock;  // the report's clock (--tz)
  bool byDay = false;              // periods are days, not hours
  std::vector<PeriodRow> periods;  // from the first phone's to the last's (only those with phones when many)
  bool byShift = false;            // the line has shifts (--shift)
  std::vector<ShiftRow> shifts;    // each shift on each date it had phones, in time order
  std::uint64_t outsideShifts = 0;  // phones that started outside every shift
  // By name, numbers by their value ("2" before "10"), the unknown last.
  std::vector<NameFigures> packs, models;
  std::optional<int> targetPerHour;  // --target-per-hour: the line's phones per hour to reach
};

// Sorts the tally's figures in place (the page reads them sorted).
StationFigures FiguresOf(StationTally& tally);
LineReport ReportOf(LineTally& tally, StationTally& total, std::size_t logs);

// The line's total as the last row of the tables by pack and by model.
NameFigures NamesTotal(const StationFigures& total);

// The line's phones per hour over --target-per-hour (1: on target); none without either.
std::optional<double> TargetShare(const LineReport& report);

// flashed over phones, and over the phones not aborted; nothing when there are none.
std::optional<double> YieldOf(std::uint64_t flashed, std::uint64_t phones);

// A failure code as the operator knows it: "boot sequence failed" for 9.
std::string CodeName(int code);

}  // namespace velkano::cli
