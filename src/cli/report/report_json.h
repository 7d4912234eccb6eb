#pragma once
// The report as one JSON object (--json).
#include <string>

#include "cli/report/report_figures.h"

namespace velkano::cli {

// {"records":...,"damaged_lines":...,"first":...,"last":...,"total":{...},"stations":[...]}
std::string ReportJson(const LineReport& report);

}  // namespace velkano::cli
