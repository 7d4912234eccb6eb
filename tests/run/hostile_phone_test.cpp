// A phone that answers with whatever it likes: the run must neither crash nor read past
// its buffers nor hang; it ends normally or with one of its failure codes. Virtual time,
// fixed seeds, so every case is repeatable.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "carried/carried_data.h"
#include "run/station.h"
#include "shared/failure.h"
#include "support/recording_display.h"
#include "support/scripted_inputs.h"
#include "support/reply_frame.h"
#include "support/virtual_port.h"

namespace velkano {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Plays a phone well enough to get a run deep into its steps, but now and then (one
// answer in rate) answers with something else: silence, noise, a bare 0xA5 or 0x06, a
// reply of any length and code, with a wrong check, cut short or trailed by more bytes.
class HostilePeer {
 public:
  HostilePeer(unsigned seed, unsigned rate) : random_(seed), rate_(rate) {}

  void operator()(test::VirtualPort& port, std::span<const std::uint8_t> written) {
    if (Pick(rate_) == 0) return Hostile(port);
    const Bytes bytes(written.begin(), written.end());
    if (bytes == Bytes{0x00}) return port.Arrive({0xA5}, 1);          // ignition
    if (bytes == Bytes{0x06}) return;                                  // the PC's acknowledgement
    if (bytes.size() == 232 || bytes.size() == 194 || bytes.size() == 166) return port.Arrive({0x06}, 1);
    if (bytes.size() == 244) return port.Arrive(test::ReplyFrame({0x01, 0x00}), 1);  // boot confirmation
    if (bytes.size() < 5 || bytes[0] != 0xFF || bytes[1] != 0xFF || bytes[2] != 0xFF) {
      return port.Arrive({0x06}, 1);                                   // memory write
    }
    Bytes answer{0x06};
    Bytes data;
    switch (bytes[4]) {
      case 0x04: data = {0x31}; break;
      case 0xC2:
        data.assign(34, 0);
        data[0] = 0xC3;
        for (int i = 0; i < 16; ++i) data[17 + i] = static_cast<std::uint8_t>('A' + Pick(26));
        data[33] = Pick(4) ? 0x43 : 0x20;
        break;
      case 0x32: data = {0x33, 0x00, 0xB5, 0x00}; break;
      case 0x21: data = {0x22, 0x00}; break;
      case 0x53: data = {0x54, 0x00, 0x12, 0x34, 0x00}; break;
      case 0x55: data = {0x56}; break;
      default: break;  // acknowledged only
    }
    if (!data.empty()) {
      const Bytes reply = test::ReplyFrame(data);
      answer.insert(answer.end(), reply.begin(), reply.end());
    }
    port.Arrive(answer, 1);
  }

 private:
  unsigned Pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n ? n - 1 : 0)(random_); }
  Bytes Noise(std::size_t n) {
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(Pick(256));
    return bytes;
  }
  void Hostile(test::VirtualPort& port) {
    switch (Pick(7)) {
      case 0: return;                                                  // silence
      case 1: return port.Arrive(Noise(1 + Pick(300)), Pick(50), Pick(3));
      case 2: return port.Arrive({0xA5}, Pick(40));
      case 3: return port.Arrive({0x06, 0x06}, Pick(5));
      default: {
        Bytes frame = test::ReplyFrame(Noise(Pick(256)));
        if (Pick(2)) frame.back() ^= 0x5A;                             // wrong check
        if (Pick(3) == 0) frame.resize(Pick(static_cast<unsigned>(frame.size())));  // cut short
        if (Pick(3) == 0) {                                            // more behind it
          const Bytes more = Noise(1 + Pick(20));
          frame.insert(frame.end(), more.begin(), more.end());
        }
        frame.insert(frame.begin(), 0x06);
        return port.Arrive(frame, Pick(5), Pick(2));
      }
    }
  }

  std::mt19937 random_;
  unsigned rate_;
};

TEST(HostilePhone, EveryRunEndsWithOneOfItsCodes) {
  PackCatalog catalog;
  ASSERT_TRUE(LoadCatalog(catalog));
  const BootPayloads payloads = CarriedBootPayloads();
  int normalEnds = 0, uploads = 0;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    test::VirtualPort port;
    port.SetPeer(HostilePeer(seed, 1500));
    test::RecordingDisplay display;
    test::ScriptedInputs inputs;  // one phone
    Station station(port, inputs, catalog, payloads);
    station.Observe(display);
    RunState& state = station.State();
    // The operator gives up after two virtual days (the erase reply alone may be waited
    // for some 28 hours).
    port.onRead = [&] {
      if (port.now() > 48ull * 3600 * 1000) state.AbortRequested = true;
    };
    state.RunActive = true;
    const int code = station.Run();
    EXPECT_TRUE(code == 0 || code == ExitCode(FailureCode::TransmitError) || code == ExitCode(FailureCode::UserBreak) || code == ExitCode(FailureCode::PhoneNotConnected) ||
                code == ExitCode(FailureCode::BootFailed))
        << "seed " << seed << ": " << code;
    EXPECT_FALSE(state.RunActive.load()) << "seed " << seed;
    EXPECT_EQ(display.Current(Field::PortState), "CLOSED") << "seed " << seed;
    normalEnds += code == 0;
    const auto statuses = display.Texts(Field::Status);
    uploads += std::find(statuses.begin(), statuses.end(), "Uploading language pack ...") != statuses.end();
  }
  // The runs get deep into the protocol, not only stuck at its first bytes.
  EXPECT_GT(uploads, 40);
  std::printf("hostile phone: %d of 200 runs reached the upload, %d ended normally\n", uploads, normalEnds);
}

}  // namespace
}  // namespace velkano
