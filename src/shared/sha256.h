#pragma once
// SHA-256 of a byte string. Names catalogue images and flashed regions, so that what was
// written can be checked without the bytes themselves.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace velkano {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::span<const std::uint8_t> bytes);

// As 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace velkano
