#pragma once
// Splits a fuzz input into the pieces a target hands on one at a time, so that the
// fuzzer decides how bytes are grouped as well as what they are: each piece is a control
// byte followed by (control & 0x3F) bytes (fewer at the end of the input). The top two bits
// of the control byte are left to the target (a time step, a line speed).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velkano::fuzz {

class ChunkedInput {
 public:
  struct Chunk {
    std::uint8_t flags;  // control byte >> 6: 0 to 3
    std::span<const std::uint8_t> bytes;
  };

  explicit ChunkedInput(std::span<const std::uint8_t> input) : rest_(input) {}

  bool Empty() const { return rest_.empty(); }

  // The next piece; call only while !Empty().
  Chunk Next() {
    const std::uint8_t control = rest_[0];
    rest_ = rest_.subspan(1);
    const std::size_t length = std::min<std::size_t>(control & 0x3F, rest_.size());
    const Chunk chunk{static_cast<std::uint8_t>(control >> 6), rest_.first(length)};
    rest_ = rest_.subspan(length);
    return chunk;
  }

 private:
  std::span<const std::uint8_t> rest_;
};

}  // namespace velkano::fuzz
