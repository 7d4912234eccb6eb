#include "sim/phone.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "shared/sha256.h"
#include "sim/phone_state.h"

namespace velkano::sim {

std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string HexBytes(std::span<const std::uint8_t> bytes, std::size_t max) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < max; ++i) text += Format(i ? " %02X" : "%02X", bytes[i]);
  if (bytes.size() > max) text += " ...";
  return text;
}

namespace {

std::vector<std::uint8_t> OldRegionPattern() {
  std::vector<std::uint8_t> region(kRegionSize);
  for (std::size_t i = 0; i < region.size(); ++i) region[i] = static_cast<std::uint8_t>((i * 37 + (i >> 8)) % 251);
  return region;
}

}  // namespace

Phone::State::State(PhoneConfig c) : config(std::move(c)) {
  region = config.oldRegion.empty() ? OldRegionPattern() : config.oldRegion;
  region.resize(kRegionSize, 0x00);
  config.bootBlocks.resize(kBootRomBlocks);
  Stage("power-on", PowerOnUs());
}

void Phone::State::Violation(std::string text) {
  if (report.violations.size() < kMaxViolations)
    report.violations.push_back(std::move(text));
  else
    ++report.violationsDropped;
}

// The boot ROM talks at the boot speed up to and with its confirmation.
std::uint32_t Phone::State::SendBaud() const {
  return phase == Phase::Ignition || phase == Phase::Block || phase == Phase::BootAck ? kBootLineBaud
                                                                                       : kServiceLineBaud;
}

void Phone::State::Send(std::uint64_t at, std::vector<std::uint8_t> bytes) {
  if (!bytes.empty()) output.emplace(at, Output{SendBaud(), std::move(bytes)});
}

// A reply frame FF FF FF N D X, with whatever fault this command's reply is to show.
// The PC copies it over the start of its reply buffer; so does the model of that buffer.
std::uint64_t Phone::State::Reply(std::uint8_t commandByte, std::vector<std::uint8_t> data, std::uint64_t at) {
  const Faults& f = config.faults;
  if (f.wrongCodeFor == commandByte) data[0] ^= 0x80;
  std::vector<std::uint8_t> frame(data.size() + 4, 0xFF);
  frame[3] = static_cast<std::uint8_t>(data.size());
  std::copy(data.begin(), data.end(), frame.begin() + 4);
  std::uint8_t check = 0;
  for (std::uint8_t b : frame) check ^= b;
  if (f.badCheckFor == commandByte) check ^= 0x01;
  frame.push_back(check);
  std::copy_n(frame.begin(), std::min(frame.size(), pcReply.size()), pcReply.begin());
  if (f.strayByteFor == commandByte) frame.insert(frame.begin(), 0x00);
  Send(at, std::move(frame));
  return at;
}

// The PC owes a 0x06 for every reply before it sends anything else.
void Phone::State::AwaitReplyAck(std::uint8_t commandByte, std::uint64_t due, bool closing) {
  phase = Phase::ReplyAck;
  replyFor = commandByte;
  replyDueAt = due;
  replyIsClosing = closing;
}

void Phone::State::CheckSpeed(std::uint32_t baud, std::uint32_t expected, bool& reported, const char* stage) {
  if (baud == expected || reported) return;
  reported = true;
  Violation(Format("byte at %u bit/s during %s (%u expected)", static_cast<unsigned>(baud), stage,
                   static_cast<unsigned>(expected)));
}

// One byte from the PC while switched on. False when the byte is not the phone's to take.
bool Phone::State::Take(std::uint8_t b, std::uint64_t now, std::uint32_t baud) {
  const bool afterBoot = phase == Phase::BootAck || phase == Phase::ServiceLoad || phase == Phase::Commands ||
                         (phase == Phase::ReplyAck && !replyIsClosing);
  if (afterBoot && SwitchedOffAndOn(b, baud, now)) return false;
  switch (phase) {
    case Phase::Ignition:
      CheckSpeed(baud, kBootLineBaud, bootSpeedReported, "the boot");
      if (b == kIgnition) {
        AnswerIgnition(now);
      } else {
        Violation(Format("byte 0x%02X while waiting for ignition (0x00 expected)", b));
      }
      return true;
    case Phase::Block:
      CheckSpeed(baud, kBootLineBaud, bootSpeedReported, "the boot");
      TakeBlockByte(b, now);
      return true;
    case Phase::BootAck:
      CheckSpeed(baud, kServiceLineBaud, serviceSpeedReported, "the service stage");
      phase = Phase::ServiceLoad;
      if (b != kAck) {
        Violation(Format("0x%02X instead of the acknowledgement of the boot confirmation", b));
        TakeFrameByte(b, now);
      }
      return true;
    case Phase::ServiceLoad:
    case Phase::Commands:
      CheckSpeed(baud, kServiceLineBaud, serviceSpeedReported, "the service stage");
      TakeFrameByte(b, now);
      return true;
    case Phase::ReplyAck:
      if (replyIsClosing) return TakeClosingAck(b, now, baud);
      CheckSpeed(baud, kServiceLineBaud, serviceSpeedReported, "the service stage");
      if (now < replyDueAt)
        Violation(Format("0x%02X sent before the reply to 0x%02X was there", b, replyFor));
      if (b == kAck) {
        phase = Phase::Commands;
        return true;
      }
      Violation(Format("reply to 0x%02X not acknowledged (0x%02X came instead)", replyFor, b));
      phase = Phase::Commands;
      TakeFrameByte(b, now);
      return true;
    case Phase::Finished:
    case Phase::HungUp:
    case Phase::Abandoned:
      return false;
  }
  return false;
}

void Phone::State::Finish(std::uint64_t now) {
  phase = Phase::Finished;
  Stage("finished", now);
}

Phone::Phone(PhoneConfig config) : state_(std::make_unique<State>(std::move(config))) {}
Phone::~Phone() = default;
Phone::Phone(Phone&&) noexcept = default;
Phone& Phone::operator=(Phone&&) noexcept = default;

std::size_t Phone::Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowUs, std::uint32_t baud) {
  State& s = *state_;
  std::size_t taken = 0;
  for (std::uint8_t b : bytes) {
    if (Finished() || Abandoned()) break;
    const std::uint32_t counted = s.InBoot() && s.AtBootSpeed(baud) ? kBootLineBaud : baud;
    // Switched off, the phone hears nothing.
    if (nowUs >= s.PowerOnUs() && !s.Take(b, nowUs, counted)) break;
    ++taken;
    ++s.report.bytesReceived;
    ++s.report.bytesBySpeed[counted].received;
  }
  return taken;
}

void Phone::SwitchOn(std::uint64_t nowUs) {
  State& s = *state_;
  if (nowUs >= s.PowerOnUs()) return;
  s.config.powerOnMs = static_cast<std::uint32_t>(nowUs / 1000);
  for (auto& stage : s.report.stages)
    if (stage.stage == "power-on") stage.atUs = s.PowerOnUs();
}

std::optional<std::uint64_t> Phone::NextEventAt() const {
  if (state_->output.empty()) return std::nullopt;
  return state_->output.begin()->first;
}

std::vector<std::uint8_t> Phone::TakeOutput(std::uint64_t nowUs) {
  std::vector<std::uint8_t> bytes;
  auto& output = state_->output;
  while (!output.empty() && output.begin()->first <= nowUs) {
    const auto& out = output.begin()->second;
    bytes.insert(bytes.end(), out.bytes.begin(), out.bytes.end());
    state_->report.bytesBySpeed[out.baud].sent += out.bytes.size();
    output.erase(output.begin());
  }
  state_->report.bytesSent += bytes.size();
  return bytes;
}

bool Phone::Finished() const { return state_->phase == Phase::Finished || state_->phase == Phase::HungUp; }
bool Phone::HungUp() const { return state_->phase == Phase::HungUp; }
bool Phone::Abandoned() const { return state_->phase == Phase::Abandoned; }
const PhoneReport& Phone::Report() const { return state_->report; }
const PhoneConfig& Phone::Config() const { return state_->config; }
std::span<const std::uint8_t> Phone::Region() const { return state_->region; }
std::string Phone::RegionSha256() const { return Sha256Hex(state_->region); }

std::pair<std::uint8_t, std::uint8_t> Phone::ExpectedEraseParameters() const {
  return {state_->pcReply[6], state_->pcReply[7]};
}

}  // namespace velkano::sim
