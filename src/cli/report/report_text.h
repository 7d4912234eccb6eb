#pragma once
// The report as text: a row per station, the failures by stage and code, the phones
// without an image by version, the total row; the line's table by hour (or day) on asking.
#include <cstdio>

#include "cli/report/report_figures.h"

namespace velkano::cli {

void PrintReportText(std::FILE* out, const LineReport& report, bool periods);

}  // namespace velkano::cli
