#pragma once
// The faults a phone can be told to show, as the --fault option of velkano-phone-sim
// names them.
#include <string>

#include "sim/phone.h"

namespace velkano::sim {

// Parses one --fault option into faults; false with a reason on error. Command bytes are
// hexadecimal (0x optional), frame and block numbers decimal.
bool ParseFault(const std::string& text, Faults& faults, std::string& error);
// The accepted forms, one a line, for --help.
std::string FaultHelp();

}  // namespace velkano::sim
