#pragma once
// A simulated phone that expects the boot payloads this program carries.
#include "sim/phone.h"

namespace velkano::test {

sim::PhoneConfig CarriedPhoneConfig(sim::Faults faults = {});

}  // namespace velkano::test
