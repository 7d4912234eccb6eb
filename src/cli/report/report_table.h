#pragma once
// The columns of a station's row, as the text table and the page both show them.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "cli/report/report_figures.h"

namespace velkano::cli {

struct Column {
  const char* heading;
  const char* key;  // the figure's key in --json
};

inline constexpr std::array<Column, 12> kColumns{{
    {"phones", "phones"},
    {"flashed", "flashed"},
    {"no image", "no_pack"},
    {"failed", "failed"},
    {"aborted", "aborted"},
    {"yield", "yield"},
    {"w/o aborted", "yield_without_aborted"},
    {"phones/h", "phones_per_hour"},
    {"median s", "seconds_median"},
    {"p95 s", "seconds_p95"},
    {"rtt median ms", "rtt_median_ms"},
    {"rtt p95 ms", "rtt_p95_ms"},
}};

// The phones/h column, which the headline repeats.
inline constexpr std::size_t kPerHourColumn = 7;
static_assert(std::string_view(kColumns[kPerHourColumn].key) == "phones_per_hour");

// A share (0 to 1) in % with one decimal: "95.3 %"; "-" for none.
std::string Percent(const std::optional<double>& share);

// The row's cells: counts, yields in % with one decimal, phones per hour with one, seconds
// and milliseconds with two; "-" for a figure there is none of.
std::array<std::string, kColumns.size()> CellsOf(const StationFigures& figures);

// The columns of the line's table over time (an hour or a day a row): the station table's
// counts and yields, its first seven.
inline constexpr std::array<Column, 7> kPeriodColumns = [] {
  std::array<Column, 7> columns{};
  std::copy_n(kColumns.begin(), columns.size(), columns.begin());
  return columns;
}();
std::array<std::string, kPeriodColumns.size()> PeriodCellsOf(const PeriodRow& row);
// The total row of that table: the line's total.
std::array<std::string, kPeriodColumns.size()> PeriodCellsOf(const StationFigures& total);

// The columns of the tables by pack and by model, after the name.
inline constexpr std::array<Column, 6> kNameColumns{{
    {"phones", "phones"},
    {"flashed", "flashed"},
    {"no image", "no_pack"},
    {"failed", "failed"},
    {"yield", "yield"},
    {"median s", "seconds_median"},
}};
std::array<std::string, kNameColumns.size()> NameCellsOf(const NameFigures& figures);
// A pack's or a model's name as the tables show it: "unknown" for none.
std::string ShownName(const NameFigures& figures);

// The characters (UTF-8 code points) of a text, as a terminal's columns count them.
std::size_t Characters(std::string_view text);
// Text cut to at most columns characters (UTF-8 code points), a '~' marking the cut.
std::string Clipped(const std::string& text, std::size_t columns);

// A period's start as the table shows it on the report's clock: "2026-12-13 08:00", or the
// day "2026-12-13".
std::string PeriodText(const LineReport& report, const PeriodRow& row);
// The heading of that column: "hour (UTC)", "day (UTC+02:00)".
std::string PeriodHeading(const LineReport& report);

// A record's time as the report shows it: in the records' own form on UTC, the default;
// on the --tz clock with its offset otherwise.
std::string ReportTimeText(const LineReport& report, std::int64_t ms);

// The phones without an image by software version: "20: 3, 43: 1"; "none".
std::string VersionsText(const StationFigures& figures);

// The stages failed phones ended in: in the order a phone goes through them, then any
// other a log names.
std::vector<std::string> StagesInOrder(const StationFigures& figures);

// The failures as "erase 1, upload 3" (stages in order) and "9 Boot sequence failed 3, 5 ... 1"; "none".
std::string StagesText(const StationFigures& figures);
std::string CodesText(const StationFigures& figures);

}  // namespace velkano::cli
