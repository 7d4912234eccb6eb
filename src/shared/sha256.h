#pragma once
// SHA-256 of a byte string, as 64 lower-case hexadecimal digits. A phone's record names the
// image written by it, and the simulator's report the region flashed, so that the two can
// be matched without the bytes themselves.
#include <cstdint>
#include <span>
#include <string>

namespace velkano {

std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace velkano
