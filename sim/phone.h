#pragma once
// A simulated phone: its boot ROM, then the service application the PC loads into it.
// Pure state machine, no I/O and no clock of its own: the caller hands it the PC's bytes
// with the time they arrived and the line speed they came at, and collects what the phone
// sends when it is due. The pseudo-terminal program and in-process tests both drive it.
//
// It is strict: it accepts only what a phone would accept and records every protocol
// violation of the PC in its report.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velkano::sim {

inline constexpr std::uint32_t kRegionStart = 0x0C0000;
inline constexpr std::size_t kRegionSize = 65536;

// Faults a phone can be told to show; several may be combined. Numbers count from 1.
struct Faults {
  int silentAfterBlock = 0;       // no answer at all after boot block k (1..3)
  bool doubleA5 = false;          // answers the first ignition with "A5 A5"
  int a5BurstAfterBlock = 0;      // answers boot block k with a burst starting with 0xA5
  bool badConfirm = false;        // boot confirmation with D[0] != 0x01
  bool noConfirm = false;         // no boot confirmation at all
  int noAckServiceFrame = 0;      // no acknowledgement for service application frame k
  int wrongCodeFor = -1;          // command byte whose reply carries a wrong code
  int badCheckFor = -1;           // command byte whose reply has a wrong check
  int strayByteFor = -1;          // command byte whose reply is preceded by a stray 0x00
  bool shortRegion = false;       // region reply with N = 2
  int noAckPackFrame = 0;         // no acknowledgement for language pack frame k
  int hangUpAtPackFrame = 0;      // the line is closed when pack frame k arrives
  bool noCloseReply = false;      // closing command 0x04 acknowledged but never answered
};

// Parses one --fault option (see the program's --help); false with a reason on error.
bool ParseFault(const std::string& text, Faults& faults, std::string& error);

struct PhoneConfig {
  std::uint8_t softwareVersion = 0x43;
  std::string model = "VELKANO 6110";
  std::uint16_t flashId = 0x00B5;
  std::uint32_t powerOnMs = 0;     // switched on this long after the phone's start
  std::uint32_t eraseMs = 1500;    // time the erase takes before its reply
  Faults faults;
  // What the PC must send, byte for byte.
  std::vector<std::vector<std::uint8_t>> bootBlocks;  // four blocks
  std::vector<std::uint8_t> serviceApp;
  // The region's content before the erase (older flash content); empty: a fixed pattern.
  std::vector<std::uint8_t> oldRegion;
};

struct StageTime {
  std::string stage;   // "ignition", "boot", "service", "info", "erase", "upload", "closed", ...
  std::uint64_t atMs;
};

struct PhoneReport {
  std::vector<StageTime> stages;
  std::vector<std::string> violations;  // every protocol fault of the PC, in order
  std::uint64_t framesReceived = 0;
  std::uint64_t bytesReceived = 0;
  std::uint64_t bytesSent = 0;
  bool completed = false;               // closing command answered
};

class Phone {
 public:
  explicit Phone(PhoneConfig config);
  ~Phone();
  Phone(Phone&&) noexcept;
  Phone& operator=(Phone&&) noexcept;

  // The PC's bytes, arrived at nowMs (phone's own clock, from its start) at line speed baud.
  void Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs, std::uint32_t baud);
  // When the phone next has something to send (or a timed step to take), if ever.
  std::optional<std::uint64_t> NextEventAt() const;
  // What the phone sends at or before nowMs, in order.
  std::vector<std::uint8_t> TakeOutput(std::uint64_t nowMs);

  bool Finished() const;  // closing command answered, or the line hung up
  bool HungUp() const;    // the phone closed the line (hang-up fault)
  const PhoneReport& Report() const;
  std::span<const std::uint8_t> Region() const;  // the 64 KB language region
  std::string RegionSha256() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velkano::sim
