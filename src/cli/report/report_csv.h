#pragma once
// The report's tables for a spreadsheet (--csv, --csv-hours): RFC 4180 CSV, a header row,
// numbers as --json writes them (not formatted), empty for none.
#include <string>

#include "cli/report/report_figures.h"

namespace velkano::cli {

// row,host,port,phones,...: a "station" row per station, then the "total" row.
std::string StationsCsv(const LineReport& report);

// row,start,end,phones,...: an "hour" (or "day") row per period on the report's clock,
// then the "total" row.
std::string PeriodsCsv(const LineReport& report);

// The line by shift and date (--csv-shifts): a row per shift and date with the figures of
// --json's shifts, then a row "outside" with the phones outside every shift.
std::string ShiftsCsv(const LineReport& report);

// The line by pack (--csv-packs) or by model (--csv-models): row,pack (or model),phones,...:
// a "pack" (or "model") row per name, the name empty when not known, then the "total" row.
std::string PacksCsv(const LineReport& report);
std::string ModelsCsv(const LineReport& report);

}  // namespace velkano::cli
