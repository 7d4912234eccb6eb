#include "link/frame.h"

#include <algorithm>
#include <stdexcept>

namespace velkano {

std::size_t BuildFrame(std::span<const std::uint8_t> source, std::uint32_t address,
                       std::span<std::uint8_t> destination) {
  const std::size_t n = source.size() & 0xFF;
  if (destination.size() < n + kFrameOverhead) throw std::length_error("BuildFrame: destination too small");
  const auto a2 = static_cast<std::uint8_t>(address >> 16);
  const auto a1 = static_cast<std::uint8_t>(address >> 8);
  const auto a0 = static_cast<std::uint8_t>(address);
  destination[0] = a2;
  destination[1] = a1;
  destination[2] = a0;
  destination[3] = static_cast<std::uint8_t>(n);
  std::uint8_t check = 0;
  for (std::size_t i = 0; i < n; ++i) {
    destination[4 + i] = source[i];
    check ^= source[i];
  }
  destination[4 + n] = static_cast<std::uint8_t>(check ^ a2 ^ a0 ^ n ^ a1);
  return n + kFrameOverhead;
}

bool VerifyFrame(std::span<const std::uint8_t> frame) {
  if (frame.size() < 4) return false;
  const std::size_t covered = std::size_t{frame[3]} + 4;
  if (frame.size() < covered + 1) return false;
  std::uint8_t check = 0;
  for (std::size_t i = 0; i < covered; ++i) check ^= frame[i];
  return check == frame[covered];
}

int FindPattern(std::span<const std::uint8_t> pattern, std::span<const std::uint8_t> buffer) {
  if (buffer.size() < pattern.size()) return -1;
  for (std::size_t offset = 0; offset + pattern.size() <= buffer.size(); ++offset) {
    if (std::equal(pattern.begin(), pattern.end(), buffer.begin() + static_cast<std::ptrdiff_t>(offset)))
      return static_cast<int>(offset);
  }
  return -1;
}

}  // namespace velkano
