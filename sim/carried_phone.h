#pragma once
// A phone that expects, byte for byte, the boot payloads this program carries.
#include "sim/phone.h"

namespace velkano::sim {

PhoneConfig PhoneExpectingCarriedPayloads();

}  // namespace velkano::sim
