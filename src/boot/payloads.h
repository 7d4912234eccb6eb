#pragma once
// What the PC sends the phone's boot ROM: four boot blocks, then the service application.
#include <array>
#include <cstdint>
#include <span>

namespace velkano {

// The boot ROM answers each block but the last, which it confirms with a reply instead.
inline constexpr std::size_t kBootBlocks = 4;
inline constexpr std::size_t kLastBootBlock = kBootBlocks - 1;
inline constexpr std::array<std::size_t, kBootBlocks> kBootBlockSizes{232, 194, 166, 244};
inline constexpr std::size_t kServiceAppSize = 13094;          // 0x3326
inline constexpr std::uint32_t kServiceAppAddress = 0x000200;

struct BootPayloads {
  std::array<std::span<const std::uint8_t>, kBootBlocks> blocks;
  std::span<const std::uint8_t> serviceApp;
};

}  // namespace velkano
