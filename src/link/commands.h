#pragma once
// The service application's command frames, complete with their checks, and the reply
// codes the run expects. Only the erase frame is built at run time.
#include <array>
#include <cstddef>
#include <cstdint>

#include "link/frame.h"
#include "shared/language_region.h"

namespace velkano {

namespace detail {
template <std::size_t N>
constexpr std::uint8_t CheckOf(const std::array<std::uint8_t, N>& frame) {
  std::uint8_t x = 0;
  for (std::size_t i = 0; i + 1 < N; ++i) x ^= frame[i];
  return x;
}
template <std::size_t N>
constexpr bool CheckIsRight(const std::array<std::uint8_t, N>& frame) {
  return CheckOf(frame) == frame[N - 1] && frame[3] + kFrameOverhead == N;
}
// 0x53 with the region's first and last address, four big-endian bytes each.
constexpr std::array<std::uint8_t, 14> RegionFrame(const FlashRegion& region) {
  std::array<std::uint8_t, 14> frame{0xFF, 0xFF, 0xFF, 0x09, 0x53};
  for (int i = 0; i < 4; ++i) {
    frame[5 + i] = static_cast<std::uint8_t>(region.start >> (24 - 8 * i));
    frame[9 + i] = static_cast<std::uint8_t>(region.Last() >> (24 - 8 * i));
  }
  frame[13] = CheckOf(frame);
  return frame;
}
}  // namespace detail

// 0x04: first command after loading (reply 0x31) and the closing command (any reply).
inline constexpr std::array<std::uint8_t, 6> kCommand04Frame{0xFF, 0xFF, 0xFF, 0x01, 0x04, 0xFA};
// 0xC2: information request; the reply carries the model name and the software version.
inline constexpr std::array<std::uint8_t, 6> kInfoRequestFrame{0xFF, 0xFF, 0xFF, 0x01, 0xC2, 0x3C};
// 0x32 0x03: flash query; the reply carries the flash identifier.
inline constexpr std::array<std::uint8_t, 7> kFlashQueryFrame{0xFF, 0xFF, 0xFF, 0x02, 0x32, 0x03, 0xCC};
// 0x21: sent after the flash query; its reply's data are not used.
inline constexpr std::array<std::uint8_t, 6> kCommand21Frame{0xFF, 0xFF, 0xFF, 0x01, 0x21, 0xDF};
// The two preparation commands (acknowledged only).
inline constexpr std::array<std::uint8_t, 7> kPrepareD0Frame{0xFF, 0xFF, 0xFF, 0x02, 0xD0, 0xC8, 0xE5};
inline constexpr std::array<std::uint8_t, 7> kPrepareD2Frame{0xFF, 0xFF, 0xFF, 0x02, 0xD2, 0x1E, 0x31};
// 0x53: the language region, from its first to its last address.
inline constexpr std::array<std::uint8_t, 14> kRegionFrame = detail::RegionFrame(kLanguageRegion);
// 0xA0 0x01 0x00: sent before the pack upload (acknowledged only).
inline constexpr std::array<std::uint8_t, 8> kStartWriteFrame{0xFF, 0xFF, 0xFF, 0x03, 0xA0, 0x01, 0x00, 0x5D};

static_assert(detail::CheckIsRight(kCommand04Frame) && detail::CheckIsRight(kInfoRequestFrame) &&
              detail::CheckIsRight(kFlashQueryFrame) && detail::CheckIsRight(kCommand21Frame) &&
              detail::CheckIsRight(kPrepareD0Frame) && detail::CheckIsRight(kPrepareD2Frame) &&
              detail::CheckIsRight(kRegionFrame) && detail::CheckIsRight(kStartWriteFrame));

// 0x55: erase. Its two parameter bytes are D[2] and D[3] of the reply buffer as they stand.
inline constexpr std::uint8_t kEraseCommand = 0x55;

// Reply codes (D[0]).
inline constexpr std::uint8_t kBootConfirmCode = 0x01;
inline constexpr std::uint8_t kStartReplyCode = 0x31;
inline constexpr std::uint8_t kInfoReplyCode = 0xC3;
inline constexpr std::uint8_t kFlashReplyCode = 0x33;
inline constexpr std::uint8_t kCommand21ReplyCode = 0x22;
inline constexpr std::uint8_t kRegionReplyCode = 0x54;
inline constexpr std::uint8_t kEraseReplyCode = 0x56;

// Reply fields (offsets into the data, D[i]).
inline constexpr std::size_t kModelOffset = 17;     // D[17..32], zero-terminated or 16 bytes
inline constexpr std::size_t kModelLength = 16;
inline constexpr std::size_t kVersionOffset = 33;   // D[33]
inline constexpr std::size_t kFlashIdLowOffset = 2;   // D[2]: the flash id's low byte
inline constexpr std::size_t kFlashIdHighOffset = 3;  // D[3]: its high byte

}  // namespace velkano
