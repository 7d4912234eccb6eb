#pragma once
// velkano-cli doctor [PORT...]: what on this PC stands in the way of flashing through its
// serial ports, one line a finding with its fix; 0 when nothing does, 1 when something does.
#include <string>
#include <vector>

#include "platform/serial_setup_check.h"

namespace velkano::cli {

// Nothing stood in the way of flashing.
inline constexpr int kDoctorClear = 0;
// Something did: a problem line names it.
inline constexpr int kDoctorProblem = 1;

// The lines doctor prints for findings, the summary last.
std::string DoctorText(const std::vector<SetupFinding>& findings);

int Doctor(const std::vector<std::string>& ports);

}  // namespace velkano::cli
