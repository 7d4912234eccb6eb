#pragma once
// The report as one self-contained page (--html): tables and inline SVG charts, no script,
// no font or anything else fetched, laid out to print.
#include <string>

#include "cli/report/line_tally.h"
#include "cli/report/report_figures.h"

namespace velkano::cli {

// tally and total as ReportOf left them (their figures sorted).
std::string ReportPage(const LineReport& report, const LineTally& tally, const StationTally& total);

}  // namespace velkano::cli
