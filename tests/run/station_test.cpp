// A station as the front ends use it: started on its own thread and joined, the pack read
// from its inputs at each phone, several stations over one catalogue at once, and a stop
// rule that lets the run go on past a failed phone. Simulated phones in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

#include "carried/carried_data.h"
#include "run/station.h"
#include "sim/fault_options.h"
#include "support/carried_phone.h"
#include "support/recording_display.h"
#include "support/scripted_inputs.h"
#include "support/sim_port.h"

namespace velkano {
namespace {

using test::Violations;

class OutcomeDisplay : public test::RecordingDisplay {
 public:
  void PhoneFinished(const PhoneOutcome& outcome) override { outcomes.push_back(outcome); }
  std::vector<PhoneOutcome> outcomes;
};

// The operator's pack, phone by phone (the last one stays).
class PackPerPhone : public test::ScriptedInputs {
 public:
  int PackNumber() override {
    asked.push_back(packs.front());
    if (packs.size() > 1) packs.pop_front();
    return asked.back();
  }
  std::deque<int> packs;
  std::vector<int> asked;
};

bool Holds(sim::Phone& phone, std::span<const std::uint8_t> image) {
  const auto region = phone.Region();
  return !image.empty() && std::ranges::equal(image, region);
}

sim::PhoneConfig Phone(std::uint8_t version, sim::Faults faults = {}) {
  auto config = test::CarriedPhoneConfig(faults);
  config.softwareVersion = version;
  config.powerOnMs = 100;
  return config;
}

class StationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadCatalog(catalog)); }
  PackCatalog catalog;
};

TEST_F(StationTest, StartedOnItsOwnThreadItReadsThePackAtEachPhoneAndJoins) {
  test::SimPort port([](int) { return Phone(0x43); }, 2);
  OutcomeDisplay display;
  PackPerPhone inputs;
  inputs.packs = {1, 3};
  inputs.autoLoop = {true, false};
  Station station(port, display, inputs, catalog, CarriedBootPayloads());
  station.Start();
  EXPECT_EQ(station.Join(), 0);
  EXPECT_FALSE(station.State().RunActive.load());
  EXPECT_TRUE(Holds(port.phone(1), catalog.FindPackImage(0x43, 1)));
  EXPECT_TRUE(Holds(port.phone(2), catalog.FindPackImage(0x43, 3)));
  ASSERT_EQ(display.outcomes.size(), 2u);
  EXPECT_EQ(display.outcomes[0].pack, 1);
  EXPECT_EQ(display.outcomes[1].pack, 3);
  // Once at each phone's lookup, once at the run's end (for "Execution completed").
  EXPECT_EQ(inputs.asked, (std::vector<int>{1, 3, 3}));
}

// Each station its own port, link, run state, inputs and display; the catalogue shared.
TEST_F(StationTest, StationsOverOneCatalogueFlashTheirOwnPacksAtOnce) {
  struct Parts {
    std::unique_ptr<test::SimPort> port;
    OutcomeDisplay display;
    test::ScriptedInputs inputs;
    std::unique_ptr<Station> station;
  };
  const int packs[] = {1, 3, 8};
  std::vector<std::unique_ptr<Parts>> stations;
  for (int pack : packs) {
    auto parts = std::make_unique<Parts>();
    parts->port = std::make_unique<test::SimPort>(Phone(0x51));
    parts->inputs.pack = pack;
    parts->station = std::make_unique<Station>(*parts->port, parts->display, parts->inputs, catalog,
                                               CarriedBootPayloads());
    stations.push_back(std::move(parts));
  }
  std::atomic<int> endedWell{0};  // told on each worker before its Join returns
  for (auto& s : stations) s->station->Start({}, [&endedWell](int code) { endedWell += code == 0 ? 1 : 0; });
  for (auto& s : stations) EXPECT_EQ(s->station->Join(), 0);
  EXPECT_EQ(endedWell.load(), 3);
  for (std::size_t i = 0; i < stations.size(); ++i) {
    EXPECT_TRUE(Holds(stations[i]->port->phone(1), catalog.FindPackImage(0x51, static_cast<std::uint8_t>(packs[i]))))
        << packs[i];
    EXPECT_EQ(Violations(stations[i]->port->phone(1)), "");
  }
}

// A rule that goes on after a boot sequence failure: the failed phone gets its record and
// the idle display, no failure box, and the next phone is flashed.
TEST_F(StationTest, AStopRuleMayLetTheRunGoOnPastAFailedPhone) {
  struct GoOnAfterBootFailure : StopRule {
    AfterFailure OnFailedPhone(const RunFailure& failure, const PhoneOutcome&) const override {
      return failure.code() == FailureCode::BootFailed ? AfterFailure::NextPhone : AfterFailure::EndRun;
    }
  };
  sim::Faults faults;
  std::string error;
  ASSERT_TRUE(sim::ParseFault("no-ack-pack:10", faults, error)) << error;
  test::SimPort port([=](int n) { return Phone(0x43, n == 1 ? faults : sim::Faults{}); }, 2);
  OutcomeDisplay display;
  test::ScriptedInputs inputs;
  inputs.pack = 3;
  inputs.autoLoop = {true, false};
  // The rule handed over as a temporary: the station keeps its share of it.
  Station station(port, display, inputs, catalog, CarriedBootPayloads(), std::make_shared<GoOnAfterBootFailure>());
  station.State().RunActive = true;
  EXPECT_EQ(station.Run(), 0);

  ASSERT_EQ(display.outcomes.size(), 2u);
  EXPECT_EQ(display.outcomes[0].result, PhoneResult::Failed);
  EXPECT_EQ(display.outcomes[0].code, ExitCode(FailureCode::BootFailed));
  EXPECT_EQ(display.outcomes[0].stage, PhoneStage::Upload);
  EXPECT_EQ(display.outcomes[1].result, PhoneResult::Flashed);
  EXPECT_TRUE(port.phone(2).Finished());
  EXPECT_TRUE(Holds(port.phone(2), catalog.FindPackImage(0x43, 3)));
  EXPECT_EQ(display.Messages(), std::vector<std::string>{"Execution completed"});
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace
}  // namespace velkano
