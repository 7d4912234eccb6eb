// The language pack's part of the service application: the region command, the erase and
// the pack frames, written into the language region as flash takes them.
#include <algorithm>

#include "sim/phone_state.h"

namespace velkano::sim {

namespace {

constexpr std::uint8_t kRegionCommand = 0x53;
// What the region reply hands the PC for the erase command.
constexpr std::uint8_t kEraseParam2 = 0x0F;
constexpr std::uint8_t kEraseParam3 = 0x3C;

void AppendBigEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

// 0x53, then the region's first and last address, four big-endian bytes each.
bool Phone::State::IsRegionCommand(std::span<const std::uint8_t> data) const {
  std::vector<std::uint8_t> expected{kRegionCommand};
  AppendBigEndian(expected, kLanguageRegion.start);
  AppendBigEndian(expected, kLanguageRegion.Last());
  return std::equal(data.begin(), data.end(), expected.begin(), expected.end());
}

void Phone::State::AnswerRegion(std::uint8_t commandByte, std::uint64_t at) {
  if (config.faults.shortRegion)
    AwaitReplyAck(commandByte, Reply(commandByte, {0x54, 0x00}, at), false);
  else
    AwaitReplyAck(commandByte, Reply(commandByte, {0x54, 0x00, kEraseParam2, kEraseParam3, 0x00}, at), false);
}

void Phone::State::Erase(std::span<const std::uint8_t> data, std::uint64_t now, std::uint64_t at) {
  const std::uint8_t want2 = pcReply[6], want3 = pcReply[7];
  if (data[1] != want2 || data[2] != want3)
    Violation(Format("erase parameters %02X %02X (%02X %02X expected from the region reply)", data[1], data[2],
                     want2, want3));
  eraseSeen = true;
  std::fill(region.begin(), region.end(), 0xFF);
  eraseDoneAt = at + std::uint64_t{config.eraseMs} * 1000;
  Stage("erase", now);
  AwaitReplyAck(data[0], Reply(data[0], {0x56, 0x00}, eraseDoneAt), false);
  Stage("erased", eraseDoneAt);
}

void Phone::State::CheckRegionWritten() {
  if (packFrames > 0 && packFrames < static_cast<int>(kPackFrames))
    Violation(Format("closing command after %d of %zu pack frames", packFrames, kPackFrames));
  else if (eraseSeen && packFrames == 0)
    Violation("closing command with the region erased but not written");
}

void Phone::State::HandlePackFrame(std::uint32_t address, std::span<const std::uint8_t> data, std::uint64_t now) {
  ++report.packFramesReceived;
  const int number = ++packFrames;
  const Faults& f = config.faults;
  if (f.hangUpAtPackFrame == number) {
    phase = Phase::HungUp;
    output.clear();
    Stage("hung-up", now);
    return;
  }
  if (address < kRegionStart || address + data.size() > kRegionStart + kRegionSize) {
    Violation(Format("memory write to 0x%06X outside the language region", static_cast<unsigned>(address)));
    Nak(now);
    return;
  }
  CheckOrder(Command::PackWrite);
  if (!eraseSeen)
    Violation(Format("write to 0x%06X before the erase", static_cast<unsigned>(address)));
  else if (now < eraseDoneAt)
    Violation(Format("write to 0x%06X while the erase was running", static_cast<unsigned>(address)));
  const std::uint32_t expected = kLanguageRegion.FrameAddress(static_cast<std::size_t>(number - 1));
  if (address != expected || data.size() != kLanguageRegion.frameSize)
    Violation(Format("pack frame %d to 0x%06X with %zu bytes (0x%06X with %u expected)", number,
                     static_cast<unsigned>(address), data.size(), static_cast<unsigned>(expected),
                     static_cast<unsigned>(kLanguageRegion.frameSize)));
  // Flash: programming only clears bits; a byte that is not erased keeps its zeros.
  int unerased = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::uint8_t& cell = region[address - kRegionStart + i];
    if (cell != 0xFF) ++unerased;
    cell &= data[i];
  }
  if (unerased)
    Violation(Format("write to 0x%06X over %d bytes that were not erased", static_cast<unsigned>(address), unerased));
  if (f.noAckPackFrame != number) Ack(now);
  if (number == 1) Stage("upload", now);
  if (number == static_cast<int>(kPackFrames)) Stage("written", now);
}

}  // namespace velkano::sim
