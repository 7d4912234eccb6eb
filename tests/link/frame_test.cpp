#include <gtest/gtest.h>

#include <vector>

#include "link/commands.h"
#include "link/frame.h"

namespace velkano {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Build(const Bytes& data, std::uint32_t address) {
  Bytes out(data.size() + kFrameOverhead);
  out.resize(BuildFrame(data, address, out));
  return out;
}

TEST(Frame, BuildsTheKnownFrames) {
  struct Case {
    Bytes data;
    std::uint32_t address;
    Bytes expected;
  } cases[] = {
      {{0xC2}, 0xFFFFFF, {0xFF, 0xFF, 0xFF, 0x01, 0xC2, 0x3C}},
      {{0x04}, 0xFFFFFF, {0xFF, 0xFF, 0xFF, 0x01, 0x04, 0xFA}},
      {{0x32, 0x03}, 0xFFFFFF, {0xFF, 0xFF, 0xFF, 0x02, 0x32, 0x03, 0xCC}},
      {{0xA0, 0x01, 0x00}, 0xFFFFFF, {0xFF, 0xFF, 0xFF, 0x03, 0xA0, 0x01, 0x00, 0x5D}},
      {{0x53, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x0C, 0xFF, 0xFF},
       0xFFFFFF,
       {0xFF, 0xFF, 0xFF, 0x09, 0x53, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x0C, 0xFF, 0xFF, 0xA5}},
      // No data: the check is the address bytes' XOR.
      {{}, 0x123456, {0x12, 0x34, 0x56, 0x00, 0x12 ^ 0x34 ^ 0x56}},
      {{0xAA}, 0x0C0040, {0x0C, 0x00, 0x40, 0x01, 0xAA, 0x0C ^ 0x40 ^ 0x01 ^ 0xAA}},
  };
  for (const auto& c : cases) EXPECT_EQ(Build(c.data, c.address), c.expected);
}

TEST(Frame, MemoryWriteFramesCarryAddressAndLength) {
  Bytes data(64);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  const Bytes pack = Build(data, 0x0C0000);
  ASSERT_EQ(pack.size(), 69u);
  EXPECT_EQ(Bytes(pack.begin(), pack.begin() + 4), (Bytes{0x0C, 0x00, 0x00, 0x40}));
  EXPECT_TRUE(VerifyFrame(pack));

  const Bytes last = Build(Bytes(data.begin(), data.begin() + 38), 0x003500);
  ASSERT_EQ(last.size(), 43u);
  EXPECT_EQ(Bytes(last.begin(), last.begin() + 4), (Bytes{0x00, 0x35, 0x00, 0x26}));
  EXPECT_TRUE(VerifyFrame(last));
}

TEST(Frame, RefusesADestinationTooSmall) {
  Bytes data(64), out(68);
  EXPECT_THROW(BuildFrame(data, 0x0C0000, out), std::length_error);
}

TEST(Frame, VerifyAcceptsTheReplyAndRejectsEverySingleByteChange) {
  const Bytes reply{0xFF, 0xFF, 0xFF, 0x01, 0xC3, 0x3D};
  EXPECT_TRUE(VerifyFrame(reply));
  for (std::size_t i = 0; i < reply.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes changed = reply;
      changed[i] ^= static_cast<std::uint8_t>(1 << bit);
      EXPECT_FALSE(VerifyFrame(changed)) << "byte " << i << " bit " << bit;
    }
  }
}

TEST(Frame, VerifyCoversAllOfTheLongestReply) {
  Bytes reply{0xFF, 0xFF, 0xFF, 0xFF};
  for (int i = 0; i < 255; ++i) reply.push_back(static_cast<std::uint8_t>(i * 13 + 1));
  std::uint8_t check = 0;
  for (auto b : reply) check ^= b;
  reply.push_back(check);
  ASSERT_EQ(reply.size(), 260u);
  EXPECT_TRUE(VerifyFrame(reply));
  reply[258] ^= 0x40;  // the last data byte counts too
  EXPECT_FALSE(VerifyFrame(reply));
}

TEST(Frame, VerifyRejectsABufferShorterThanItsFrame) {
  EXPECT_FALSE(VerifyFrame(Bytes{0xFF, 0xFF, 0xFF, 0x02, 0xC3}));
  EXPECT_FALSE(VerifyFrame(Bytes{0xFF, 0xFF}));
}

TEST(Frame, FindPattern) {
  const Bytes lead{0xFF, 0xFF, 0xFF};
  struct Case {
    Bytes pattern, buffer;
    int expected;
  } cases[] = {
      {lead, {0xFF, 0xFF, 0xFF}, 0},
      {lead, {0x00, 0xFF, 0xFF}, -1},           // equal lengths: only offset 0 is tried
      {lead, {0x00, 0xFF, 0xFF, 0xFF, 0x01}, 1},
      {lead, {0xFF, 0xFF}, -1},                 // buffer shorter than the pattern
      {lead, {0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 3},  // first place wins
      {{0x01, 0x02}, {0x01, 0x01, 0x02}, 1},
      {{0x01, 0x02}, {0x02, 0x01}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FindPattern(c.pattern, c.buffer), c.expected);
}

}  // namespace
}  // namespace velkano
