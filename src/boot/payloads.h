#pragma once
// What the PC sends the phone's boot ROM: four boot blocks, then the service application.
#include <array>
#include <cstdint>
#include <span>

namespace velkano {

inline constexpr std::array<std::size_t, 4> kBootBlockSizes{232, 194, 166, 244};
inline constexpr std::size_t kServiceAppSize = 13094;          // 0x3326
inline constexpr std::uint32_t kServiceAppAddress = 0x000200;

struct BootPayloads {
  std::array<std::span<const std::uint8_t>, 4> blocks;
  std::span<const std::uint8_t> serviceApp;
};

}  // namespace velkano
