#pragma once
// The wire frame: A2 A1 A0 (big-endian address), N, N data bytes, XOR check.
// Address FF FF FF marks a command or a reply; any other address is a memory write.
#include <cstddef>
#include <cstdint>
#include <span>

namespace velkano {

inline constexpr std::size_t kFrameOverhead = 5;        // address, length, check
inline constexpr std::size_t kMaxWriteData = 64;        // the longest frame the PC builds
inline constexpr std::size_t kMaxBuiltFrame = kMaxWriteData + kFrameOverhead;
inline constexpr std::uint32_t kCommandAddress = 0xFFFFFF;

// Writes the frame carrying source (only its low eight bits of length count) to address
// into destination and returns the frame's length. destination must have room for it.
std::size_t BuildFrame(std::span<const std::uint8_t> source, std::uint32_t address,
                       std::span<std::uint8_t> destination);

// True when the XOR of bytes 0 .. N+3 equals byte N+4 (N at offset 3). A buffer too short
// to hold the whole frame fails.
bool VerifyFrame(std::span<const std::uint8_t> frame);

// Offset of the first occurrence of pattern in buffer, or -1 (also when the buffer is
// shorter than the pattern).
int FindPattern(std::span<const std::uint8_t> pattern, std::span<const std::uint8_t> buffer);

}  // namespace velkano
