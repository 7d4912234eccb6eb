#pragma once
// How one phone of a run ended, as the run reports it to the display once the phone is
// done with (flashed, without an image, or failed; a run that fails or is aborted reports
// the phone it was on). Front ends turn it into a line, a record or nothing at all.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkano {

enum class PhoneResult { Flashed, NoPack, Failed };

// The stages of a phone, in order; each outcome names the one the phone ended in.
enum class PhoneStage {
  Ignition,  // opening the port, waiting for the phone's boot ROM to answer
  Boot,      // the boot blocks, the boot confirmation, the switch to the working speed
  Service,   // loading the service application and its first command
  Info,      // reading model, software version and flash id; looking up the image
  Erase,     // preparing and erasing the language region
  Upload,    // writing the image
  Closing,   // the closing command and closing the port
};

// "flashed", "no-pack", "failed"; "ignition", "boot", "service", "info", "erase", "upload",
// "closing": the words every record uses.
const char* ResultWord(PhoneResult result);
const char* StageWord(PhoneStage stage);

struct PhoneOutcome {
  int phone = 0;  // its index in the run, from 1
  std::string port;  // the port it was flashed through, as the station names it
  // A station keyed by an identity ("usb:A1B2C3"): that identity, port being the device
  // it led to for this phone; empty otherwise.
  std::string portId;
  PhoneResult result = PhoneResult::Failed;
  int code = 0;                // the failure's exit code (a FailureCode, or 3); 0 unless failed
  std::string detail;          // the failure's detail (system reason, what was thrown)
  PhoneStage stage = PhoneStage::Ignition;
  std::optional<std::uint32_t> lastAddress;  // of the last acknowledged pack frame
  // The phone's data, each once it has been read.
  std::string model;
  std::optional<std::uint8_t> version;
  std::optional<std::uint16_t> flashId;
  int pack = 0;                // the pack looked up for it; 0 before the lookup
  std::string imageSha256;     // of the image picked for it (written in full only when flashed)
  // When the phone's boot ROM answered (when its turn began, if it never did), and the
  // seconds from then to the end.
  std::chrono::system_clock::time_point started;
  double seconds = 0;
  // The link's round trips over the service application and pack uploads, from the end
  // of a frame's write to its acknowledgement; none when no frame was acknowledged.
  struct RoundTrips {
    double medianMs = 0;
    double p95Ms = 0;  // 95 % of the round trips took at most this long
  };
  std::optional<RoundTrips> roundTrips;
  // The catalogue the run used: the SHA-256 of its bytes, and the id of the key that
  // signed it ("" when unsigned).
  std::string catalogSha256;
  std::string catalogKey;
};

// The figures of round trips given in microseconds (in any order); none for none.
std::optional<PhoneOutcome::RoundTrips> RoundTripFigures(std::vector<std::uint32_t> microseconds);

}  // namespace velkano
