#pragma once
// The report as text: a row per station, the failures by stage and code, the total row.
#include <cstdio>

#include "cli/report/report_figures.h"

namespace velkano::cli {

void PrintReportText(std::FILE* out, const LineReport& report);

}  // namespace velkano::cli
