// Booting a simulated phone in virtual time: the ignition wait, the boot blocks and their
// drains, the speed change and the service application upload.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "boot/boot_phone.h"
#include "carried/carried_data.h"
#include "shared/failure.h"
#include "support/carried_phone.h"
#include "support/failure_of.h"
#include "support/recording_display.h"
#include "support/sim_port.h"

namespace velkano {
namespace {

using Bytes = std::vector<std::uint8_t>;

class BootTest : public ::testing::Test {
 protected:
  void Start(sim::Faults faults = {}, std::uint32_t powerOnMs = 0) {
    auto config = test::CarriedPhoneConfig(faults);
    config.powerOnMs = powerOnMs;
    port = std::make_unique<test::SimPort>(config);
    link = std::make_unique<SerialLink>(*port, display, state);
    link->ReadTotalMs = 30;
    link->OpenPort("COM1", kBootBaud);
  }
  auto Boot() {
    return test::FailureOf([&] { BootPhone(*link, display, payloads); });
  }
  // Indexes of the writes of this many bytes.
  std::vector<std::size_t> WritesOfSize(std::size_t size) const {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < port->Writes().size(); ++i)
      if (port->Writes()[i].size() == size) at.push_back(i);
    return at;
  }
  std::string Violations() { return test::Violations(port->phone()); }

  BootPayloads payloads = CarriedBootPayloads();
  test::RecordingDisplay display;
  RunState state;
  std::unique_ptr<test::SimPort> port;
  std::unique_ptr<SerialLink> link;
};

TEST_F(BootTest, ACompleteBoot) {
  Start({}, 400);
  ASSERT_EQ(Boot(), 0);
  EXPECT_EQ(Violations(), "");
  EXPECT_EQ(display.Texts(Field::Status),
            (std::vector<std::string>{"Waiting for ignition ...", "Executing boot sequence ...",
                                      "Loading service application ...", "Ready"}));
  EXPECT_EQ(display.Texts(Field::PortState), (std::vector<std::string>{"28800", "CLOSED", "115200"}));
  EXPECT_EQ(port->Baud(), kWorkBaud);
  EXPECT_EQ(link->ReadTotalMs, 100u);
  // About one ignition byte per 30 ms read until the phone is switched on.
  const auto ignitions = std::count(port->Writes().begin(), port->Writes().end(), Bytes{0x00});
  EXPECT_GE(ignitions, 12);
  EXPECT_LE(ignitions, 15);

  // The address readout: every piece's offset, then the size sent; the bar 0 to 204.
  std::vector<std::string> expected;
  for (unsigned offset = 0; offset < 13094; offset += 64) {
    char text[8];
    std::snprintf(text, sizeof text, "%.4X", offset);
    expected.push_back(text);
  }
  expected.push_back("3326");
  EXPECT_EQ(display.Texts(Field::Address), expected);
  EXPECT_EQ(display.RangeMax(), 204);
  std::vector<int> positions;
  for (int p = 0; p <= 204; ++p) positions.push_back(p);
  positions.insert(positions.begin(), 0);  // set to 0 with the range
  positions.push_back(0);                  // back to 0 at the end
  EXPECT_EQ(display.Positions(), positions);
}

TEST_F(BootTest, TwoAnswerBytesDoNotEndTheIgnitionWait) {
  sim::Faults faults;
  faults.doubleA5 = true;
  Start(faults);
  ASSERT_EQ(Boot(), 0);
  EXPECT_EQ(Violations(), "");
  // The "A5 A5" read was another try: a second ignition byte went out before block 1.
  const auto block1 = WritesOfSize(232);
  ASSERT_EQ(block1.size(), 1u);
  EXPECT_EQ(std::count(port->Writes().begin(), port->Writes().begin() + block1[0], Bytes{0x00}), 2);
}

// The drain after boot block 1 ends at a burst starting with A5 (at once), after a silent
// block 2 it spends one ReadAny budget (100 reads of 30 ms), then the next block follows.
TEST_F(BootTest, BlockDrainsEndOnAnA5BurstOrAfterOneBudgetOfSilence) {
  sim::Faults faults;
  faults.a5BurstAfterBlock = 1;
  faults.silentAfterBlock = 2;
  Start(faults);
  std::vector<std::uint64_t> writeTimes;
  std::size_t seen = 0;
  port->onRead = [&] {
    for (; seen < port->Writes().size(); ++seen) writeTimes.push_back(port->NowUs() / 1000);
  };
  ASSERT_EQ(Boot(), 0);
  EXPECT_EQ(Violations(), "");
  const auto block1 = WritesOfSize(232)[0], block2 = WritesOfSize(194)[0], block3 = WritesOfSize(166)[0];
  EXPECT_LT(writeTimes[block2] - writeTimes[block1], 100u);
  EXPECT_GE(writeTimes[block3] - writeTimes[block2], 3000u);
  EXPECT_LT(writeTimes[block3] - writeTimes[block2], 3100u);
}

TEST_F(BootTest, FailuresEndWithBootSequenceFailed) {
  sim::Faults badConfirm, noConfirm, noUploadAck;
  badConfirm.badConfirm = true;
  noConfirm.noConfirm = true;
  noUploadAck.noAckServiceFrame = 5;
  for (const auto& faults : {badConfirm, noConfirm, noUploadAck}) {
    Start(faults);
    EXPECT_EQ(Boot(), ExitCode(FailureCode::BootFailed));
  }
  // The readout stopped at the fourth frame, the last one acknowledged.
  EXPECT_EQ(display.Current(Field::Address), "00C0");
}

TEST_F(BootTest, AnAbortDuringTheIgnitionWaitEndsItWithinOneTry) {
  Start({}, 1'000'000);
  int reads = 0;
  std::size_t writesAtAbort = 0;
  port->onRead = [&] {
    if (++reads == 20) {
      state.AbortRequested = true;
      writesAtAbort = port->Writes().size();
    }
  };
  EXPECT_EQ(Boot(), ExitCode(FailureCode::UserBreak));
  EXPECT_EQ(port->Writes().size(), writesAtAbort);  // no further ignition byte went out
  EXPECT_EQ(display.Current(Field::Status), "Waiting for ignition ...");
}

}  // namespace
}  // namespace velkano
