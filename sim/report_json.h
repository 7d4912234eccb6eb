#pragma once
// The simulator's report as JSON: per phone the stages reached with their times, what it
// received and sent (also by line speed), its region's SHA-256 and every violation of the PC.
#include <string>
#include <vector>

#include "sim/phone_line.h"

namespace velkano::sim {

// Stage times are given on the line's clock since the line started, in milliseconds
// ("atMs", "connectedAtMs") and, exactly, in microseconds ("atUs", "connectedAtUs").
std::string ReportJson(const std::vector<PhoneRecord>& records);

}  // namespace velkano::sim
