#pragma once
// A simulated phone: its boot ROM, then the service application the PC loads into it.
// Pure state machine, no I/O and no clock of its own: the caller hands it the PC's bytes
// with the time they arrived and the line speed they came at, and collects what the phone
// sends when it is due. Times are microseconds: a byte takes under 0.1 ms at 115200 bit/s,
// and a clock in whole milliseconds would add up to one to every turn of the upload.
// The pseudo-terminal program and in-process tests both drive it.
//
// It is strict: it accepts only what a phone would accept and records every protocol
// violation of the PC in its report.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shared/language_region.h"

namespace velkano::sim {

// The phone's language region, as the one definition has it.
inline constexpr std::uint32_t kRegionStart = kLanguageRegion.start;
inline constexpr std::size_t kRegionSize = kLanguageRegion.size;
inline constexpr std::size_t kPackFrames = kLanguageRegion.Frames();
inline constexpr std::uint32_t kBootLineBaud = 28800;     // ignition through boot block 4
inline constexpr std::uint32_t kServiceLineBaud = 115200;  // from the boot confirmation on
inline constexpr std::uint32_t kServiceLoadAddress = 0x000200;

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
  int noReplyFor = -1;            // command byte acknowledged but never answered
  bool shortRegion = false;       // region reply with N = 2
  int noAckPackFrame = 0;         // no acknowledgement for language pack frame k
  int hangUpAtPackFrame = 0;      // the line is closed when pack frame k arrives
  bool noCloseReply = false;      // closing command 0x04 acknowledged but never answered
};

struct PhoneConfig {
  std::uint8_t softwareVersion = 0x43;
  std::string model = "VELKANO 6110";
  std::uint16_t flashId = 0x00B5;
  // Durations stay in milliseconds here; the phone's clock runs in microseconds.
  std::uint32_t powerOnMs = 0;     // switched on this long after the phone's start
  std::uint32_t eraseMs = 1500;    // time the erase takes before its reply
  std::uint32_t answerDelayMs = 0; // processing time before any answer
  // Bytes at this speed during the boot count as at kBootLineBaud (0: none): some ends of a
  // pseudo-terminal pass on the nearest standard speed, 38400 (Wine, QEMU's serial devices).
  std::uint32_t acceptedBootBaud = 0;
  Faults faults;
  // What the PC must send, byte for byte.
  std::vector<std::vector<std::uint8_t>> bootBlocks;  // four blocks
  std::vector<std::uint8_t> serviceApp;
  // The region's content before the erase (older flash content); empty: a fixed pattern
  // without a single 0xFF byte.
  std::vector<std::uint8_t> oldRegion;
};

// Stage names, in the order a clean phone reaches them: "power-on", "ignition" (0xA5
// sent), "boot" (confirmation sent), "service" (application loaded), "info" (information
// reply sent), "erase" (erase command taken), "erased" (erase reply sent), "upload" (first
// pack frame), "written" (last pack frame), "closed" (closing reply sent), "finished"
// (closing reply acknowledged); or "hung-up"; or "abandoned" (switched off and on again
// after its boot: ignition bytes at the boot speed came).
struct StageTime {
  std::string stage;
  std::uint64_t atUs;  // phone's own clock, microseconds
};

// Bytes on the wire at one line speed.
struct ByteCounts {
  std::uint64_t received = 0;  // from the PC
  std::uint64_t sent = 0;      // by the phone
  bool operator==(const ByteCounts&) const = default;
};

struct PhoneReport {
  std::vector<StageTime> stages;
  std::vector<std::string> violations;  // every protocol fault of the PC, in order
  std::uint64_t violationsDropped = 0;  // beyond the number kept in the list
  std::uint64_t framesReceived = 0;     // frames after the boot blocks (well-formed or not)
  std::uint64_t bootBlocksReceived = 0;
  std::uint64_t packFramesReceived = 0;
  std::uint64_t bytesReceived = 0;      // everything handed to Receive, ignored bytes included
  std::uint64_t bytesSent = 0;
  // The same by line speed (bit/s): received at the speed the PC sent them at, sent at
  // the phone's own (the boot ROM's up to its confirmation, then the service speed).
  std::map<std::uint32_t, ByteCounts> bytesBySpeed;
  bool completed = false;               // closing command answered
};

class Phone {
 public:
  explicit Phone(PhoneConfig config);
  ~Phone();
  Phone(Phone&&) noexcept;
  Phone& operator=(Phone&&) noexcept;

  // The PC's bytes, arrived at nowUs (phone's own clock, from its start; never going
  // back) at line speed baud. Returns how many it took: all of them, unless the phone finished
  // on the way (the rest belongs to whatever is on the line next).
  std::size_t Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowUs, std::uint32_t baud);
  // When the phone next has something to send, if ever.
  std::optional<std::uint64_t> NextEventAt() const;
  // What the phone sends at or before nowUs, in order.
  std::vector<std::uint8_t> TakeOutput(std::uint64_t nowUs);

  // Closing reply sent and acknowledged (or, if the PC sent something else instead, seen
  // to be unacknowledged), or the line hung up.
  bool Finished() const;
  bool HungUp() const;    // the phone closed the line (hang-up fault)
  // Left unfinished: ignition bytes at the boot speed came once its boot was over, so it
  // was switched off and on again; they are the next phone's.
  bool Abandoned() const;
  const PhoneReport& Report() const;
  const PhoneConfig& Config() const;
  // Switched on at nowUs (from its start), if it was still off then.
  void SwitchOn(std::uint64_t nowUs);
  std::span<const std::uint8_t> Region() const;  // the language region
  std::string RegionSha256() const;
  // The erase parameters the PC owes in the erase frame: D[2], D[3] of the PC's reply
  // buffer as the replies sent so far leave it.
  std::pair<std::uint8_t, std::uint8_t> ExpectedEraseParameters() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velkano::sim
