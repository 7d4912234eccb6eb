#include "sim/phone.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "shared/sha256.h"

namespace velkano::sim {

namespace {

constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
constexpr std::uint8_t kIgnition = 0x00;
constexpr std::uint8_t kBootAnswer = 0xA5;
constexpr std::uint32_t kCommandAddress = 0xFFFFFF;
constexpr std::size_t kMaxViolations = 200;
constexpr std::size_t kPcReplyBufferSize = 4 + 256;
// What the region reply hands the PC for the erase command.
constexpr std::uint8_t kEraseParam2 = 0x0F;
constexpr std::uint8_t kEraseParam3 = 0x3C;
// D[3] of the 0x21 reply: with a short region reply it is what the PC's buffer still holds there.
constexpr std::uint8_t kCommand21Data3 = 0x5A;

std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string HexBytes(std::span<const std::uint8_t> bytes, std::size_t max = 16) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < max; ++i) text += Format(i ? " %02X" : "%02X", bytes[i]);
  if (bytes.size() > max) text += " ...";
  return text;
}

enum class Phase { Ignition, Block, BootAck, ServiceLoad, Commands, ReplyAck, Finished, HungUp };

// The service application's commands, in the order a run sends them.
enum class Command { None, First04, Info, FlashQuery, Command21, PrepareD0, PrepareD2, Region, Erase,
                     StartWrite, PackWrite, Closing };

const char* CommandName(Command command) {
  switch (command) {
    case Command::None: return "the service application's start";
    case Command::First04: return "command 0x04";
    case Command::Info: return "information request 0xC2";
    case Command::FlashQuery: return "flash query 0x32 0x03";
    case Command::Command21: return "command 0x21";
    case Command::PrepareD0: return "command 0xD0 0xC8";
    case Command::PrepareD2: return "command 0xD2 0x1E";
    case Command::Region: return "region command 0x53";
    case Command::Erase: return "erase command 0x55";
    case Command::StartWrite: return "command 0xA0 0x01 0x00";
    case Command::PackWrite: return "pack frame";
    case Command::Closing: return "closing command 0x04";
  }
  return "?";
}

bool InOrder(Command command, Command last) {
  switch (command) {
    case Command::First04: return last == Command::None;
    case Command::Info: return last == Command::First04;
    case Command::FlashQuery: return last == Command::Info;
    case Command::Command21: return last == Command::FlashQuery;
    case Command::PrepareD0: return last == Command::Command21;
    case Command::PrepareD2: return last == Command::PrepareD0;
    case Command::Region: return last == Command::PrepareD2;
    case Command::Erase: return last == Command::Region;
    case Command::StartWrite: return last == Command::Erase;
    case Command::PackWrite: return last == Command::StartWrite || last == Command::PackWrite;
    case Command::Closing:
      return last == Command::Command21 || last == Command::StartWrite || last == Command::PackWrite;
    case Command::None: return false;
  }
  return false;
}

bool Equals(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> expected) {
  return std::equal(data.begin(), data.end(), expected.begin(), expected.end());
}

std::vector<std::uint8_t> OldRegionPattern() {
  std::vector<std::uint8_t> region(kRegionSize);
  for (std::size_t i = 0; i < region.size(); ++i) region[i] = static_cast<std::uint8_t>((i * 37 + (i >> 8)) % 251);
  return region;
}

}  // namespace

struct Phone::State {
  PhoneConfig config;
  PhoneReport report;
  Phase phase = Phase::Ignition;
  std::vector<std::uint8_t> region;
  // What the PC's reply buffer holds: every reply is copied over its start, header to check.
  std::array<std::uint8_t, kPcReplyBufferSize> pcReply{};
  // Output by due time; equal times keep their order.
  struct Output {
    std::uint32_t baud;
    std::vector<std::uint8_t> bytes;
  };
  std::multimap<std::uint64_t, Output> output;

  // Boot ROM.
  int block = 0;
  std::vector<std::uint8_t> collected;
  bool answeredIgnition = false;
  bool bootSpeedReported = false, serviceSpeedReported = false;

  // Frames after the boot.
  std::vector<std::uint8_t> frame;
  std::size_t serviceLoaded = 0;
  int serviceFrames = 0;
  Command last = Command::None;
  bool first04Seen = false;
  std::uint8_t replyFor = 0;       // command byte whose reply awaits the PC's acknowledgement
  bool replyIsClosing = false;
  std::uint64_t replyDueAt = 0;
  bool eraseSeen = false;
  std::uint64_t eraseDoneAt = 0;
  int packFrames = 0;

  explicit State(PhoneConfig c) : config(std::move(c)) {
    region = config.oldRegion.empty() ? OldRegionPattern() : config.oldRegion;
    region.resize(kRegionSize, 0x00);
    config.bootBlocks.resize(4);
    Stage("power-on", PowerOnUs());
  }

  std::uint64_t PowerOnUs() const { return std::uint64_t{config.powerOnMs} * 1000; }

  void Stage(const char* name, std::uint64_t at) { report.stages.push_back({name, at}); }

  void Violation(std::string text) {
    if (report.violations.size() < kMaxViolations)
      report.violations.push_back(std::move(text));
    else
      ++report.violationsDropped;
  }

  // The boot ROM talks at the boot speed up to and with its confirmation.
  std::uint32_t SendBaud() const {
    return phase == Phase::Ignition || phase == Phase::Block || phase == Phase::BootAck ? kBootLineBaud
                                                                                         : kServiceLineBaud;
  }
  void Send(std::uint64_t at, std::vector<std::uint8_t> bytes) {
    if (!bytes.empty()) output.emplace(at, Output{SendBaud(), std::move(bytes)});
  }
  std::uint64_t AnswerAt(std::uint64_t now) const { return now + std::uint64_t{config.answerDelayMs} * 1000; }
  void Ack(std::uint64_t now) { Send(AnswerAt(now), {kAck}); }
  void Nak(std::uint64_t now) { Send(AnswerAt(now), {kNak}); }

  // A reply frame FF FF FF N D X, with whatever fault this command's reply is to show.
  // The PC copies it over the start of its reply buffer; so does the model of that buffer.
  std::uint64_t Reply(std::uint8_t commandByte, std::vector<std::uint8_t> data, std::uint64_t at) {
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
  void AwaitReplyAck(std::uint8_t commandByte, std::uint64_t due, bool closing) {
    phase = Phase::ReplyAck;
    replyFor = commandByte;
    replyDueAt = due;
    replyIsClosing = closing;
  }

  void CheckSpeed(std::uint32_t baud, std::uint32_t expected, bool& reported, const char* stage) {
    if (baud == expected || reported) return;
    reported = true;
    Violation(Format("byte at %u bit/s during %s (%u expected)", static_cast<unsigned>(baud), stage,
                     static_cast<unsigned>(expected)));
  }

  // One byte from the PC while switched on. False when the byte is not the phone's to take.
  bool Take(std::uint8_t b, std::uint64_t now, std::uint32_t baud) {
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
        return false;
    }
    return false;
  }

  // Right after acknowledging the closing reply the PC closes the port and reopens it at
  // 28800 bit/s for the next phone. Its speed is only known when the byte is read, which
  // may be after the switch, so this last byte's speed is not judged. And reopening
  // discards what the PC had written and the phone not yet read, so the acknowledgement
  // may be lost when the next phone's ignition follows at once.
  bool TakeClosingAck(std::uint8_t b, std::uint64_t now, std::uint32_t baud) {
    if (b == kAck) {
      if (now < replyDueAt) Violation("0x06 sent before the closing reply was there");
      Finish(now);
      return true;
    }
    if (b != kIgnition || baud != kBootLineBaud)
      Violation(Format("closing reply not acknowledged (0x%02X came instead)", b));
    Finish(now);
    return false;  // for whatever comes next on the line
  }

  void Finish(std::uint64_t now) {
    phase = Phase::Finished;
    Stage("finished", now);
  }

  void AnswerIgnition(std::uint64_t now) {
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

  void TakeBlockByte(std::uint8_t b, std::uint64_t now) {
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
    if (number < 4) {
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

  void TakeFrameByte(std::uint8_t b, std::uint64_t now) {
    frame.push_back(b);
    if (frame.size() < 4 || frame.size() < std::size_t{frame[3]} + 5) return;
    HandleFrame(now);
    frame.clear();
  }

  void HandleFrame(std::uint64_t now) {
    ++report.framesReceived;
    const std::uint32_t address = std::uint32_t{frame[0]} << 16 | std::uint32_t{frame[1]} << 8 | frame[2];
    std::uint8_t check = 0;
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) check ^= frame[i];
    if (check != frame.back()) {
      Violation(Format("frame to 0x%06X with a wrong check (0x%02X, 0x%02X expected): %s", static_cast<unsigned>(address),
                       frame.back(), check, HexBytes(frame).c_str()));
      Nak(now);
      return;
    }
    const std::span<const std::uint8_t> data(frame.data() + 4, frame[3]);
    if (phase == Phase::ServiceLoad)
      HandleServiceFrame(address, data, now);
    else if (address == kCommandAddress)
      HandleCommand(data, now);
    else
      HandlePackFrame(address, data, now);
  }

  void HandleServiceFrame(std::uint32_t address, std::span<const std::uint8_t> data, std::uint64_t now) {
    ++serviceFrames;
    const auto& image = config.serviceApp;
    if (address == kCommandAddress) {
      Violation(Format("command frame while the service application was loading: %s", HexBytes(frame).c_str()));
      Nak(now);
      return;
    }
    const std::uint32_t expected = kServiceLoadAddress + static_cast<std::uint32_t>(serviceLoaded);
    const std::size_t length = std::min<std::size_t>(64, image.size() - serviceLoaded);
    if (address != expected || data.size() != length) {
      Violation(Format("service application frame to 0x%06X with %zu bytes (0x%06X with %zu expected)",
                       static_cast<unsigned>(address), data.size(), static_cast<unsigned>(expected), length));
    } else {
      const auto carried = std::span(image).subspan(serviceLoaded, length);
      const auto diff = std::mismatch(data.begin(), data.end(), carried.begin(), carried.end());
      if (diff.first != data.end())
        Violation(Format("service application frame to 0x%06X differs from the carried image at 0x%06X",
                         static_cast<unsigned>(address),
                         static_cast<unsigned>(address + (diff.first - data.begin()))));
      serviceLoaded += length;
    }
    if (config.faults.noAckServiceFrame != serviceFrames) Ack(now);
    if (serviceLoaded == image.size()) {
      phase = Phase::Commands;
      Stage("service", now);
    }
  }

  Command Identify(std::span<const std::uint8_t> data) const {
    if (Equals(data, {0x04})) return first04Seen ? Command::Closing : Command::First04;
    if (Equals(data, {0xC2})) return Command::Info;
    if (Equals(data, {0x32, 0x03})) return Command::FlashQuery;
    if (Equals(data, {0x21})) return Command::Command21;
    if (Equals(data, {0xD0, 0xC8})) return Command::PrepareD0;
    if (Equals(data, {0xD2, 0x1E})) return Command::PrepareD2;
    if (Equals(data, {0x53, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x0C, 0xFF, 0xFF})) return Command::Region;
    if (data.size() == 3 && data[0] == 0x55) return Command::Erase;
    if (Equals(data, {0xA0, 0x01, 0x00})) return Command::StartWrite;
    return Command::None;
  }

  void CheckOrder(Command command) {
    if (!InOrder(command, last)) Violation(Format("%s out of order (after %s)", CommandName(command), CommandName(last)));
    last = command;
  }

  void HandleCommand(std::span<const std::uint8_t> data, std::uint64_t now) {
    const Command command = Identify(data);
    if (command == Command::None) {
      Violation("unknown command frame " + HexBytes(frame));
      Nak(now);
      return;
    }
    CheckOrder(command);
    Ack(now);
    const std::uint64_t at = AnswerAt(now);
    const std::uint8_t byte = data[0];
    switch (command) {
      case Command::First04:
        first04Seen = true;
        AwaitReplyAck(byte, Reply(byte, {0x31}, at), false);
        break;
      case Command::Info: {
        std::vector<std::uint8_t> info(36, 0x00);
        info[0] = 0xC3;
        const char serial[] = "350000000000000";  // D[1..16]: not read by the PC
        std::copy_n(serial, sizeof serial - 1, info.begin() + 1);
        for (std::size_t i = 0; i < 16 && i < config.model.size(); ++i)
          info[17 + i] = static_cast<std::uint8_t>(config.model[i]);
        info[33] = config.softwareVersion;
        AwaitReplyAck(byte, Reply(byte, std::move(info), at), false);
        Stage("info", at);
        break;
      }
      case Command::FlashQuery:
        AwaitReplyAck(byte,
                      Reply(byte, {0x33, 0x03, static_cast<std::uint8_t>(config.flashId & 0xFF),
                                   static_cast<std::uint8_t>(config.flashId >> 8)}, at),
                      false);
        break;
      case Command::Command21:
        AwaitReplyAck(byte, Reply(byte, {0x22, 0x00, 0x01, kCommand21Data3}, at), false);
        break;
      case Command::Region:
        if (config.faults.shortRegion)
          AwaitReplyAck(byte, Reply(byte, {0x54, 0x00}, at), false);
        else
          AwaitReplyAck(byte, Reply(byte, {0x54, 0x00, kEraseParam2, kEraseParam3, 0x00}, at), false);
        break;
      case Command::Erase: {
        const std::uint8_t want2 = pcReply[6], want3 = pcReply[7];
        if (data[1] != want2 || data[2] != want3)
          Violation(Format("erase parameters %02X %02X (%02X %02X expected from the region reply)", data[1], data[2],
                           want2, want3));
        eraseSeen = true;
        std::fill(region.begin(), region.end(), 0xFF);
        eraseDoneAt = at + std::uint64_t{config.eraseMs} * 1000;
        Stage("erase", now);
        AwaitReplyAck(byte, Reply(byte, {0x56, 0x00}, eraseDoneAt), false);
        Stage("erased", eraseDoneAt);
        break;
      }
      case Command::Closing:
        if (packFrames > 0 && packFrames < static_cast<int>(kPackFrames))
          Violation(Format("closing command after %d of %zu pack frames", packFrames, kPackFrames));
        else if (eraseSeen && packFrames == 0)
          Violation("closing command with the region erased but not written");
        if (config.faults.noCloseReply) break;
        AwaitReplyAck(byte, Reply(byte, {0x31}, at), true);
        report.completed = true;
        Stage("closed", at);
        break;
      default:  // acknowledged only
        break;
    }
  }

  void HandlePackFrame(std::uint32_t address, std::span<const std::uint8_t> data, std::uint64_t now) {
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
    const std::uint32_t expected = kRegionStart + 64u * static_cast<std::uint32_t>(number - 1);
    if (address != expected || data.size() != 64)
      Violation(Format("pack frame %d to 0x%06X with %zu bytes (0x%06X with 64 expected)", number,
                       static_cast<unsigned>(address), data.size(), static_cast<unsigned>(expected)));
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
};

Phone::Phone(PhoneConfig config) : state_(std::make_unique<State>(std::move(config))) {}
Phone::~Phone() = default;
Phone::Phone(Phone&&) noexcept = default;
Phone& Phone::operator=(Phone&&) noexcept = default;

std::size_t Phone::Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowUs, std::uint32_t baud) {
  State& s = *state_;
  std::size_t taken = 0;
  for (std::uint8_t b : bytes) {
    if (Finished()) break;
    // Switched off, the phone hears nothing.
    if (nowUs >= s.PowerOnUs() && !s.Take(b, nowUs, baud)) break;
    ++taken;
    ++s.report.bytesReceived;
    ++s.report.bytesBySpeed[baud].received;
  }
  return taken;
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
const PhoneReport& Phone::Report() const { return state_->report; }
const PhoneConfig& Phone::Config() const { return state_->config; }
std::span<const std::uint8_t> Phone::Region() const { return state_->region; }
std::string Phone::RegionSha256() const { return Sha256Hex(state_->region); }

std::pair<std::uint8_t, std::uint8_t> Phone::ExpectedEraseParameters() const {
  return {state_->pcReply[6], state_->pcReply[7]};
}

// --- Faults ---------------------------------------------------------------------------

namespace {

bool ParseNumber(const std::string& text, int base, long low, long high, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, base);
  return end && *end == '\0' && value >= low && value <= high;
}

}  // namespace

const char* FaultHelp() {
  return "  silent-after-block:K     no answer after boot block K (1..3)\n"
         "  double-a5                the first ignition is answered with A5 A5\n"
         "  a5-burst-after-block:K   boot block K (1..3) is answered with A5 5A 00 FF\n"
         "  bad-confirm              boot confirmation with code 0x02 instead of 0x01\n"
         "  no-confirm               no boot confirmation\n"
         "  no-ack-service:K         no acknowledgement for service application frame K (1..205)\n"
         "  wrong-code:CMD           the reply to command byte CMD carries a wrong code\n"
         "  bad-check:CMD            the reply to CMD has a wrong check byte\n"
         "  stray-byte:CMD           the reply to CMD comes after a stray 0x00 (00 FF FF FF ...)\n"
         "  short-region             region reply with two data bytes (N = 2)\n"
         "  no-ack-pack:K            no acknowledgement for language pack frame K (1..1024)\n"
         "  hang-up-pack:K           the line is closed when pack frame K (1..1024) arrives\n"
         "  no-close-reply           the closing command is acknowledged but never answered\n"
         "  CMD is a command byte in hexadecimal: 04, C2, 32, 21, 53 or 55 (0x optional).\n";
}

bool ParseFault(const std::string& text, Faults& faults, std::string& error) {
  const auto colon = text.find(':');
  const std::string name = text.substr(0, colon);
  const std::string arg = colon == std::string::npos ? std::string() : text.substr(colon + 1);
  const bool hasArg = colon != std::string::npos;
  long value = 0;

  struct Flag {
    const char* name;
    bool Faults::*field;
  };
  for (const Flag& flag : {Flag{"double-a5", &Faults::doubleA5}, Flag{"bad-confirm", &Faults::badConfirm},
                           Flag{"no-confirm", &Faults::noConfirm}, Flag{"short-region", &Faults::shortRegion},
                           Flag{"no-close-reply", &Faults::noCloseReply}}) {
    if (name != flag.name) continue;
    if (hasArg) {
      error = "fault " + name + " takes no value";
      return false;
    }
    faults.*flag.field = true;
    return true;
  }

  struct Counted {
    const char* name;
    int Faults::*field;
    long high;
  };
  for (const Counted& counted : {Counted{"silent-after-block", &Faults::silentAfterBlock, 3},
                                 Counted{"a5-burst-after-block", &Faults::a5BurstAfterBlock, 3},
                                 Counted{"no-ack-service", &Faults::noAckServiceFrame, 205},
                                 Counted{"no-ack-pack", &Faults::noAckPackFrame, 1024},
                                 Counted{"hang-up-pack", &Faults::hangUpAtPackFrame, 1024}}) {
    if (name != counted.name) continue;
    if (!ParseNumber(arg, 10, 1, counted.high, value)) {
      error = "fault " + name + " needs a number from 1 to " + std::to_string(counted.high) + ", not '" + arg + "'";
      return false;
    }
    faults.*counted.field = static_cast<int>(value);
    return true;
  }

  struct ForCommand {
    const char* name;
    int Faults::*field;
  };
  for (const ForCommand& command : {ForCommand{"wrong-code", &Faults::wrongCodeFor},
                                    ForCommand{"bad-check", &Faults::badCheckFor},
                                    ForCommand{"stray-byte", &Faults::strayByteFor}}) {
    if (name != command.name) continue;
    const bool known = ParseNumber(arg, 16, 0, 0xFF, value) &&
                       (value == 0x04 || value == 0xC2 || value == 0x32 || value == 0x21 || value == 0x53 ||
                        value == 0x55);
    if (!known) {
      error = "fault " + name + " needs a command byte with a reply (04, C2, 32, 21, 53, 55), not '" + arg + "'";
      return false;
    }
    faults.*command.field = static_cast<int>(value);
    return true;
  }

  error = "unknown fault '" + text + "'";
  return false;
}

}  // namespace velkano::sim
