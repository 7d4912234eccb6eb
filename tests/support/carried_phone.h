#pragma once
// A simulated phone that expects the boot payloads this program carries (its erase takes
// 0.5 s), and what it says of the PC.
#include <string>

#include "sim/phone.h"

namespace velkano::test {

sim::PhoneConfig CarriedPhoneConfig(sim::Faults faults = {});

// The PC's protocol violations the phone saw, one a line ("" for none).
std::string Violations(const sim::Phone& phone);

}  // namespace velkano::test
