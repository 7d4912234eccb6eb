// Whole flashing runs of the real core against simulated phones, in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boot/payloads.h"
#include "catalog/catalog.h"
#include "run/flash_run.h"
#include "shared/sha256.h"
#include "support/recording_display.h"
#include "support/sim_port.h"

namespace velkano::test {
namespace {

sim::PhoneConfig PhoneWithVersion(std::uint8_t version, sim::Faults faults = {}) {
  const BootPayloads payloads = CarriedBootPayloads();
  sim::PhoneConfig config;
  for (const auto& block : payloads.blocks) config.bootBlocks.emplace_back(block.begin(), block.end());
  config.serviceApp.assign(payloads.serviceApp.begin(), payloads.serviceApp.end());
  config.softwareVersion = version;
  config.powerOnMs = 250;
  config.faults = faults;
  return config;
}

class Inputs : public OperatorInputs {
 public:
  Inputs(const RunState& state, unsigned phones) : state_(state), phones_(phones) {}
  std::string PortName() override { return "COM1"; }
  bool AutoLoop() override { return state_.TotalPhones.load() < phones_; }

 private:
  const RunState& state_;
  unsigned phones_;
};

// One FlashRun over the port, pack 3 selected; returns the worker's exit code.
struct PcRun {
  explicit PcRun(SimPort& port, unsigned phones = 1, std::uint8_t pack = 3) : port(port), inputs(state, phones) {
    EXPECT_TRUE(LoadCatalog(catalog));
    catalog.SelectedPack = pack;
  }
  int Go() {
    SerialLink link(port, display, state);
    RunContext run{link, display, inputs, catalog, state, CarriedBootPayloads()};
    return FlashRun(run);
  }
  SimPort& port;
  RecordingDisplay display;
  RunState state;
  Inputs inputs;
  PackCatalog catalog;
};

std::string Violations(const sim::Phone& phone) {
  std::string all;
  for (const auto& v : phone.Report().violations) all += v + "\n";
  return all;
}

// Microseconds on the phone's clock.
std::uint64_t StageAt(const sim::Phone& phone, const std::string& stage) {
  for (const auto& s : phone.Report().stages)
    if (s.stage == stage) return s.atUs;
  ADD_FAILURE() << "phone never reached " << stage;
  return 0;
}

TEST(SimRun, CleanRunWritesTheCatalogueImage) {
  SimPort port(PhoneWithVersion(0x43));
  PcRun run(port);
  ASSERT_EQ(run.Go(), 0) << run.display.Messages().front();
  const sim::Phone& phone = port.phone();
  EXPECT_TRUE(phone.Finished());
  EXPECT_TRUE(phone.Report().violations.empty()) << Violations(phone);
  const auto image = run.catalog.FindPackImage(0x43, 3);
  ASSERT_EQ(image.size(), sim::kRegionSize);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), phone.Region().begin()));
  EXPECT_EQ(phone.RegionSha256(), Sha256Hex(image));
  EXPECT_EQ(phone.Report().packFramesReceived, 1024u);
  EXPECT_EQ(run.display.Current(Field::Model), "VELKANO 6110");
}

TEST(SimRun, AutoLoopServesPhonesOneAfterAnother) {
  const std::vector<std::uint8_t> versions{0x43, 0x20, 0x08};  // 0x20: no pack for it
  SimPort port([&](int n) { return PhoneWithVersion(versions[n - 1]); }, 3);
  PcRun run(port, 3);
  ASSERT_EQ(run.Go(), 0);
  ASSERT_EQ(port.line().FinishedCount(), 3);
  for (int n = 1; n <= 3; ++n) {
    const sim::Phone& phone = port.phone(n);
    EXPECT_TRUE(phone.Report().violations.empty()) << "phone " << n << "\n" << Violations(phone);
    const auto image = run.catalog.FindPackImage(versions[n - 1], 3);
    if (image.empty()) {
      EXPECT_EQ(phone.Report().packFramesReceived, 0u);
      EXPECT_NE(phone.Region()[0], 0xFF) << "an unknown version's region is never erased";
    } else {
      EXPECT_TRUE(std::equal(image.begin(), image.end(), phone.Region().begin())) << "phone " << n;
    }
  }
  EXPECT_EQ(run.display.Messages().front(), "No language pack for detected software version");
}

// With wire time the upload is paced by the line alone: 1024 frames of 69 bytes and
// their one-byte acknowledgements, 11 bits a byte at 115200 bit/s, one frame in flight.
// Nothing is rounded to whole milliseconds on the way (that would add some 5%).
TEST(SimRun, WireTimePacesTheUpload) {
  SimPort port(PhoneWithVersion(0x43));
  port.wireTime = true;
  PcRun run(port);
  ASSERT_EQ(run.Go(), 0);
  const sim::Phone& phone = port.phone();
  EXPECT_TRUE(phone.Report().violations.empty()) << Violations(phone);
  const double upload = static_cast<double>(StageAt(phone, "written") - StageAt(phone, "upload"));
  const double wire = 1023 * 70 * 11 * 1e6 / 115200;
  EXPECT_NEAR(upload, wire, wire * 0.001);
}

// Every fault the simulator offers shows as the PC expects it, and a correct PC never
// trips the simulator's checks on the way.
struct FaultCase {
  const char* fault;
  int exitCode;
  const char* lastStage;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.fault; }

class SimFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SimFaults, EndTheRunAsExpected) {
  sim::Faults faults;
  std::string error;
  ASSERT_TRUE(sim::ParseFault(GetParam().fault, faults, error)) << error;
  sim::PhoneConfig config = PhoneWithVersion(0x43, faults);
  SimPort port(config);
  PcRun run(port);
  EXPECT_EQ(run.Go(), GetParam().exitCode);
  const sim::Phone& phone = port.phone();
  EXPECT_TRUE(phone.Report().violations.empty()) << Violations(phone);
  EXPECT_EQ(phone.Report().stages.back().stage, GetParam().lastStage);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SimFaults,
    ::testing::Values(FaultCase{"double-a5", 0, "finished"}, FaultCase{"silent-after-block:2", 0, "finished"},
                      FaultCase{"a5-burst-after-block:1", 0, "finished"}, FaultCase{"short-region", 0, "finished"},
                      FaultCase{"bad-confirm", 9, "boot"}, FaultCase{"no-confirm", 9, "ignition"},
                      FaultCase{"no-ack-service:5", 9, "boot"}, FaultCase{"wrong-code:0xC2", 9, "info"},
                      FaultCase{"bad-check:0x32", 9, "info"}, FaultCase{"stray-byte:0x21", 9, "info"},
                      FaultCase{"wrong-code:0x53", 9, "info"}, FaultCase{"no-ack-pack:10", 9, "upload"},
                      FaultCase{"hang-up-pack:100", 5, "hung-up"}, FaultCase{"no-close-reply", 9, "written"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
      std::string name = info.param.fault;
      std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return name;
    });

TEST(SimRun, SlowEraseIsWaitedFor) {
  sim::PhoneConfig config = PhoneWithVersion(0x43);
  config.eraseMs = 20 * 60 * 1000;
  SimPort port(config);
  PcRun run(port);
  ASSERT_EQ(run.Go(), 0);
  EXPECT_EQ(StageAt(port.phone(), "erased") - StageAt(port.phone(), "erase"), config.eraseMs * 1000ull);
  EXPECT_TRUE(port.phone().Report().violations.empty()) << Violations(port.phone());
}

}  // namespace
}  // namespace velkano::test
