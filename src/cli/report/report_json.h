#pragma once
// The report as one JSON object (--json), and its figures as JSON writes them, which the
// CSV files repeat.
#include <string>
#include <vector>

#include "cli/report/report_figures.h"

namespace velkano::cli {

// {"records":...,"damaged_lines":...,"first":...,"last":...,"total":{...},"stations":[...],
//  "clock":"+02:00","hours_by":"hour","hours":[...],"packs":[{"pack":"3",...}],"models":[...]},
//  then with --target-per-hour "target_per_hour", with --shift "shifts":[...] and "outside_shifts"
std::string ReportJson(const LineReport& report);

// A figure by its key, its value as JSON writes it: a number, true or false, "null" for none.
struct Figure {
  const char* key;
  std::string value;
};

// A station's (or the total's) figures that are not maps, in the object's order: those
// before by_stage and by_code (kFiguresBeforeMaps of them), then those after.
inline constexpr std::size_t kFiguresBeforeMaps = 10;
std::vector<Figure> ScalarFigures(const StationFigures& figures);

// An hour's (or a day's) row: start and end on the report's clock, then its counts and yields.
std::vector<Figure> PeriodFigures(const LineReport& report, const PeriodRow& row);

// A shift's row on one date: its name, date, start and end on the report's clock, counts,
// yield, phones per hour and most frequent failure.
std::vector<Figure> ShiftFigures(const LineReport& report, const ShiftRow& row);

// A pack's or a model's figures after its name: phones, flashed, no_pack, failed, yield,
// seconds_median.
std::vector<Figure> NameFiguresOf(const NameFigures& figures);

}  // namespace velkano::cli
