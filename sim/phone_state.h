#pragma once
// The simulated phone's state, shared by its stages: what every stage uses (phone.cpp),
// the boot ROM (phone_boot.cpp), the service application and its commands
// (phone_service.cpp), and the language pack: region, erase and pack frames
// (phone_pack.cpp). Only the phone's own sources include it.
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "sim/phone.h"

namespace velkano::sim {

inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kIgnition = 0x00;
inline constexpr std::uint8_t kBootAnswer = 0xA5;
inline constexpr int kBootRomBlocks = 4;                  // the last one is confirmed by a reply
inline constexpr std::size_t kServiceFrameSize = 64;   // data bytes of a service application frame
inline constexpr std::uint32_t kCommandAddress = 0xFFFFFF;
inline constexpr std::size_t kMaxViolations = 200;
inline constexpr std::size_t kPcReplyBufferSize = 4 + 256;

std::string Format(const char* format, ...);
std::string HexBytes(std::span<const std::uint8_t> bytes, std::size_t max = 16);

enum class Phase { Ignition, Block, BootAck, ServiceLoad, Commands, ReplyAck, Finished, HungUp, Abandoned };

// The service application's commands, in the order a run sends them.
enum class Command { None, First04, Info, FlashQuery, Command21, PrepareD0, PrepareD2, Region, Erase,
                     StartWrite, PackWrite, Closing };

struct Phone::State {
  PhoneConfig config;
  PhoneReport report;
  Phase phase = Phase::Ignition;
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

  // Language pack.
  std::vector<std::uint8_t> region;
  bool eraseSeen = false;
  std::uint64_t eraseDoneAt = 0;
  int packFrames = 0;

  explicit State(PhoneConfig c);

  // Every stage (phone.cpp).
  std::uint64_t PowerOnUs() const { return std::uint64_t{config.powerOnMs} * 1000; }
  void Stage(const char* name, std::uint64_t at) { report.stages.push_back({name, at}); }
  void Violation(std::string text);
  std::uint32_t SendBaud() const;
  void Send(std::uint64_t at, std::vector<std::uint8_t> bytes);
  std::uint64_t AnswerAt(std::uint64_t now) const { return now + std::uint64_t{config.answerDelayMs} * 1000; }
  void Ack(std::uint64_t now) { Send(AnswerAt(now), {kAck}); }
  void Nak(std::uint64_t now) { Send(AnswerAt(now), {kNak}); }
  std::uint64_t Reply(std::uint8_t commandByte, std::vector<std::uint8_t> data, std::uint64_t at);
  void AwaitReplyAck(std::uint8_t commandByte, std::uint64_t due, bool closing);
  void CheckSpeed(std::uint32_t baud, std::uint32_t expected, bool& reported, const char* stage);
  bool InBoot() const { return phase == Phase::Ignition || phase == Phase::Block; }
  bool AtBootSpeed(std::uint32_t baud) const {
    return baud == kBootLineBaud || (config.acceptedBootBaud != 0 && baud == config.acceptedBootBaud);
  }
  bool Take(std::uint8_t b, std::uint64_t now, std::uint32_t baud);
  void Finish(std::uint64_t now);

  // Boot ROM (phone_boot.cpp).
  bool SwitchedOffAndOn(std::uint8_t b, std::uint32_t baud, std::uint64_t now);
  void AnswerIgnition(std::uint64_t now);
  void TakeBlockByte(std::uint8_t b, std::uint64_t now);

  // Service application (phone_service.cpp).
  bool TakeClosingAck(std::uint8_t b, std::uint64_t now, std::uint32_t baud);
  void TakeFrameByte(std::uint8_t b, std::uint64_t now);
  void HandleFrame(std::uint64_t now);
  void HandleServiceFrame(std::uint32_t address, std::span<const std::uint8_t> data, std::uint64_t now);
  Command Identify(std::span<const std::uint8_t> data) const;
  void CheckOrder(Command command);
  void HandleCommand(std::span<const std::uint8_t> data, std::uint64_t now);

  // Language pack (phone_pack.cpp).
  bool IsRegionCommand(std::span<const std::uint8_t> data) const;
  void AnswerRegion(std::uint8_t commandByte, std::uint64_t at);
  void Erase(std::span<const std::uint8_t> data, std::uint64_t now, std::uint64_t at);
  void CheckRegionWritten();  // at the closing command
  void HandlePackFrame(std::uint32_t address, std::span<const std::uint8_t> data, std::uint64_t now);
};

}  // namespace velkano::sim
