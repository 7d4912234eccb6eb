#pragma once
// Numbers as the operator sees them: upper-case hexadecimal, zero-padded to a width
// ("%.2X" software versions, "%.4X" flash ids and offsets, "%.6X" phone addresses).
#include <string>

namespace velkano {

std::string HexText(unsigned value, int width);

}  // namespace velkano
