#pragma once
// The columns of a station's row, as the text table and the page both show them.
#include <array>
#include <string>
#include <vector>

#include "cli/report/report_figures.h"

namespace velkano::cli {

struct Column {
  const char* heading;
  const char* key;  // the figure's key in --json
};

inline constexpr std::array<Column, 9> kColumns{{
    {"phones", "phones"},
    {"flashed", "flashed"},
    {"no image", "no_pack"},
    {"failed", "failed"},
    {"yield", "yield"},
    {"phones/h", "phones_per_hour"},
    {"median s", "seconds_median"},
    {"p95 s", "seconds_p95"},
    {"rtt p95 ms", "rtt_p95_ms"},
}};

// The row's cells: counts, yield in % with one decimal, phones per hour with one, seconds
// and milliseconds with two; "-" for a figure there is none of.
std::array<std::string, kColumns.size()> CellsOf(const StationFigures& figures);

// The stages failed phones ended in: in the order a phone goes through them, then any
// other a log names.
std::vector<std::string> StagesInOrder(const StationFigures& figures);

// The failures as "erase 1, upload 3" (stages in order) and "9 Boot sequence failed 3, 5 ... 1"; "none".
std::string StagesText(const StationFigures& figures);
std::string CodesText(const StationFigures& figures);

}  // namespace velkano::cli
