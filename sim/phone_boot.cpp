// The phone's boot ROM: the ignition, the boot blocks, the boot confirmation; and a phone
// switched off and on again after its boot.
#include <algorithm>

#include "sim/phone_state.h"

namespace velkano::sim {

// Ignition bytes at the boot speed once the boot is over: the PC has begun anew (after
// an aborted or failed run), so the operator switched this phone off and on again.
bool Phone::State::SwitchedOffAndOn(std::uint8_t b, std::uint32_t baud, std::uint64_t now) {
  if (b != kIgnition || !AtBootSpeed(baud)) return false;
  phase = Phase::Abandoned;
  output.clear();
  Stage("abandoned", now);
  return true;
}

void Phone::State::AnswerIgnition(std::uint64_t now) {
  if (config.faults.doubleA5 && !answeredIgnition)
    Send(AnswerAt(now), {kBootAnswer, kBootAnswer});
  else
    Send(AnswerAt(now), {kBootAnswer});
  if (!answeredIgnition) Stage("ignition", AnswerAt(now));
  answeredIgnition = true;
  phase = Phase::Block;
  block = 0;
  collected.clear();
}

void Phone::State::TakeBlockByte(std::uint8_t b, std::uint64_t now) {
  const auto& expected = config.bootBlocks[block];
  collected.push_back(b);
  // An 0xA5 that came after the PC's read had given up is thrown away, and the PC sends
  // another zero byte: a new ignition, told from boot block 1 by its content.
  if (block == 0 && std::all_of(collected.begin(), collected.end(), [](std::uint8_t c) { return c == 0; }) &&
      !(collected.size() <= expected.size() && std::equal(collected.begin(), collected.end(), expected.begin()))) {
    AnswerIgnition(now);
    return;
  }
  if (collected.size() < expected.size()) return;

  ++report.bootBlocksReceived;
  const auto diff = std::mismatch(collected.begin(), collected.end(), expected.begin(), expected.end());
  if (diff.first != collected.end())
    Violation(Format("boot block %d differs from the carried block at byte %zu (0x%02X for 0x%02X)", block + 1,
                     static_cast<std::size_t>(diff.first - collected.begin()), *diff.first, *diff.second));
  collected.clear();
  const Faults& f = config.faults;
  const int number = block + 1;
  if (number < kBootRomBlocks) {
    if (f.a5BurstAfterBlock == number)
      Send(AnswerAt(now), {kBootAnswer, 0x5A, 0x00, 0xFF});
    else if (f.silentAfterBlock != number)
      Send(AnswerAt(now), {kAck});
    ++block;
    return;
  }
  phase = Phase::BootAck;
  if (!f.noConfirm) {
    Reply(0x00, {static_cast<std::uint8_t>(f.badConfirm ? 0x02 : 0x01), 0x00, 0x00}, AnswerAt(now));
    Stage("boot", AnswerAt(now));
  }
}

}  // namespace velkano::sim
