// The PC's side of the conversation against a phone that says anything: the boot ROM's
// drains, the boot confirmation, every exchange of a run and the erase reply's long wait,
// with the phone's bytes and their grouping into reads taken from the fuzz input. The
// first input byte picks the start: even, at the ignition wait; odd, with the service
// application already running (so short inputs reach the reply reader).
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "boot/boot_phone.h"
#include "fuzz_port.h"
#include "link/commands.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "shared/failure.h"
#include "shared/language_region.h"

namespace velkano::fuzz {
namespace {

// Small stand-ins for the carried payloads: their content means nothing to the PC.
const std::array<std::uint8_t, 4> kBlock{1, 2, 3, 4};
const std::array<std::uint8_t, 130> kServiceApp{};  // two full frames and a short one
const std::array<std::uint8_t, kLanguageRegion.frameSize> kPackPiece{};
constexpr int kPackFramesTried = 3;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Whatever the reader accepted into the reply buffer is a whole, checked frame.
void CheckReply(const SerialLink& link) {
  Check(VerifyFrame(link.Reply()));
  Check(link.Received().size() == link.Reply()[3] + kFrameOverhead);
}

void Ask(SerialLink& link, std::span<const std::uint8_t> frame, std::uint8_t code) {
  Exchange(link, frame, code);
  CheckReply(link);
  Check(ReplyCode(link) == code);
  link.SendAck();
}

void Conversation(SerialLink& link, StationObserver& observer, bool boot) {
  if (boot) {
    link.OpenPort("fuzz", kBootBaud);
    const BootPayloads payloads{{kBlock, kBlock, kBlock, kBlock}, kServiceApp};
    BootPhone(link, observer, payloads);
  } else {
    link.ReadTotalMs = kWorkReadTotalMs;
    link.OpenPort("fuzz", kWorkBaud);
  }
  Ask(link, kCommand04Frame, kStartReplyCode);
  Ask(link, kInfoRequestFrame, kInfoReplyCode);
  for (std::size_t i = 0; i < kModelLength; ++i) (void)ReplyData(link, kModelOffset + i);
  (void)ReplyData(link, kVersionOffset);
  Ask(link, kFlashQueryFrame, kFlashReplyCode);
  Ask(link, kCommand21Frame, kCommand21ReplyCode);
  SendAcked(link, kPrepareD0Frame);
  SendAcked(link, kPrepareD2Frame);
  Ask(link, kRegionFrame, kRegionReplyCode);
  SendAcked(link, BuildEraseFrame(link));
  {
    const AttemptBudgetScope eraseWait(link, kEraseAttemptBudget);
    if (!link.ReadReply() || ReplyCode(link) != kEraseReplyCode) Fail(FailureCode::BootFailed);
    CheckReply(link);
  }
  link.SendAck();
  SendAcked(link, kStartWriteFrame);
  std::array<std::uint8_t, kMaxBuiltFrame> frame{};
  for (std::uint32_t i = 0; i < kPackFramesTried; ++i) {
    const std::size_t length = BuildFrame(kPackPiece, kLanguageRegion.FrameAddress(i), frame);
    SendAcked(link, std::span(frame).first(length));
  }
  ExchangeAnyCode(link, kCommand04Frame);
  CheckReply(link);
  link.SendAck();
}

}  // namespace
}  // namespace velkano::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velkano;
  if (size == 0) return 0;
  RunState state;
  fuzz::FuzzPort port({data + 1, size - 1}, state.AbortRequested);
  StationObserver unobserved;  // the events go nowhere
  SerialLink link(port, unobserved, state);
  try {
    fuzz::Conversation(link, unobserved, data[0] % 2 == 0);
  } catch (const RunFailure& failure) {
    const FailureCode code = failure.code();
    fuzz::Check(code == FailureCode::TransmitError || code == FailureCode::UserBreak ||
                code == FailureCode::PhoneNotConnected || code == FailureCode::BootFailed);
  }
  fuzz::Check(link.Received().size() <= SerialLink::kReceiveSize);
  return 0;
}
