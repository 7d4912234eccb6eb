// The simulated phone fed whatever a PC might send: the fuzz input's pieces (see
// ChunkedInput) arrive one after another on a line of three phones, each piece at the
// speed its flags pick (0: 28800, 1: 115200, 2: 38400 bit/s, 3: 115200 after a pause of
// two seconds), with the phones' answers collected as they fall due.
#include <array>
#include <cstdint>
#include <cstdlib>

#include "chunked_input.h"
#include "sim/phone_line.h"
#include "sim/report_json.h"

namespace {

using namespace velkano::sim;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Short stand-ins for the carried payloads keep valid conversations short enough to find.
PhoneConfig SmallPhone(int number) {
  PhoneConfig config;
  config.softwareVersion = static_cast<std::uint8_t>(0x40 + number);
  config.eraseMs = 5;
  config.bootBlocks = {{0x11, 0x12}, {0x21, 0x22}, {0x31, 0x32}, {0x41, 0x42}};
  config.serviceApp.assign(70, 0x5A);  // one full frame and a short one
  config.oldRegion.assign(kRegionSize, 0x33);
  return config;
}

constexpr std::uint64_t kPieceGapUs = 500;
constexpr std::uint64_t kPauseUs = 2'000'000;
constexpr std::array<std::uint32_t, 4> kSpeeds{28800, 115200, 38400, 115200};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PhoneLine line(SmallPhone, 3, /*keepPhones=*/false);
  velkano::fuzz::ChunkedInput input({data, size});
  std::uint64_t nowUs = 0;
  while (!input.Empty() && !line.AllFinished() && !line.HungUp()) {
    const auto piece = input.Next();
    nowUs += piece.flags == 3 ? kPauseUs : kPieceGapUs;
    line.Receive(piece.bytes, nowUs, kSpeeds[piece.flags]);
    while (const auto next = line.NextEventAt()) {
      if (*next > nowUs) break;
      (void)line.TakeOutput(nowUs);
    }
  }
  // The report as the simulator writes it; the region's hash is left out (it would cost
  // more than the rest together and parses nothing).
  const Phone& phone = line.Current();
  Check(phone.Report().violations.size() <= 200);
  Check(phone.Region().size() == kRegionSize);
  (void)phone.ExpectedEraseParameters();
  PhoneRecord record;
  record.report = phone.Report();
  record.regionSha256.assign(64, '0');
  Check(!ReportJson({record}).empty());
  return 0;
}
