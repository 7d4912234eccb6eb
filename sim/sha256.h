#pragma once
// SHA-256 of a byte string, as 64 lower-case hexadecimal digits. The report names each
// phone's flashed region by it, so that a run can be checked without the region itself.
#include <cstdint>
#include <span>
#include <string>

namespace velkano::sim {

std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace velkano::sim
