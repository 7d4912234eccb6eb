// The link's give-up cap (velkano-cli flash --give-up-after): a phone that leaves the run
// waiting ends it at the cap, not at the end of the wait's own budget (minutes to a day),
// with the code that wait gives and the wait named. Virtual time.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "carried/carried_data.h"
#include "run/station.h"
#include "shared/failure.h"
#include "support/carried_phone.h"
#include "support/scripted_inputs.h"
#include "support/sim_port.h"

namespace velkano {
namespace {

// Keeps the run's end and the phone's outcome the run reports (none for a phone that never
// answered).
class KeepingObserver : public StationObserver {
 public:
  void StationEnds(const StationEnd& end) override { end_ = end; }
  void PhoneFinished(const PhoneOutcome& outcome) override { outcome_ = outcome; }
  PhoneStage Stage() const { return outcome_ ? outcome_->stage : PhoneStage::Ignition; }
  std::optional<StationEnd> end_;
  std::optional<PhoneOutcome> outcome_;
};

TEST(GiveUpAfter, EachWaitForThePhoneEndsAtTheCapWithItsCodeAndItsName) {
  constexpr std::uint32_t kNever = 360'000'000;  // 100 hours, in ms
  const struct {
    const char* what;
    std::function<void(sim::PhoneConfig&)> fault;
    std::uint32_t capMs;
    int code;
    PhoneStage stage;
    const char* detail;
  } cases[] = {
      {"no boot confirmation (306 s uncapped)", [](auto& c) { c.faults.noConfirm = true; }, 20'000, 9,
       PhoneStage::Boot, "gave up after 20 s waiting for the boot confirmation"},
      {"a stray byte before the information reply (914 s)", [](auto& c) { c.faults.strayByteFor = 0xC2; },
       20'000, 9, PhoneStage::Info, "gave up after 20 s waiting for the information reply"},
      {"an unanswered closing command (1,014 s)", [](auto& c) { c.faults.noCloseReply = true; }, 30'000, 9,
       PhoneStage::Closing, "gave up after 30 s waiting for the reply to the closing command"},
      {"a silent erase (about 28 hours)", [&](auto& c) { c.eraseMs = kNever; }, 60'000, 9, PhoneStage::Erase,
       "gave up after 60 s waiting for the erase reply"},
      {"a phone never switched on", [&](auto& c) { c.powerOnMs = kNever; }, 15'000, 9, PhoneStage::Ignition,
       "no phone answered within 15 s"},
      {"no acknowledgement, cap below its second", [](auto& c) { c.faults.noAckServiceFrame = 3; }, 500, 9,
       PhoneStage::Service, "gave up after 500 ms waiting for an acknowledgement"},
      {"a cap longer than the wait's own budget changes nothing", [](auto& c) { c.faults.noConfirm = true; },
       1'000'000, 9, PhoneStage::Boot, "the boot confirmation was missing or damaged"},
  };
  PackCatalog catalog;
  ASSERT_TRUE(LoadCatalog(catalog));
  for (const auto& c : cases) {
    sim::PhoneConfig config = test::CarriedPhoneConfig();
    c.fault(config);
    test::SimPort port(config);
    KeepingObserver observer;
    test::ScriptedInputs inputs;  // one phone, pack 1
    Station station(port, inputs, catalog, CarriedBootPayloads());
    station.Observe(observer);
    station.Link().GiveUpAfterMs = c.capMs;
    station.State().RunActive = true;

    EXPECT_EQ(station.Run(), c.code) << c.what;
    ASSERT_TRUE(observer.end_) << c.what;
    EXPECT_EQ(observer.end_->detail, c.detail) << c.what;
    EXPECT_EQ(observer.Stage(), c.stage) << c.what;
    // A phone never switched on is no phone: the station's end says what happened.
    EXPECT_EQ(observer.outcome_.has_value(), c.stage != PhoneStage::Ignition) << c.what;
    if (observer.outcome_) {
      EXPECT_EQ(observer.outcome_->detail, c.detail) << c.what;
    }
    if (c.capMs < 1'000'000) {
      // Ends within one read time-out of the cap (the run's time before that wait is short).
      EXPECT_LT(port.NowMs(), c.capMs + 10'000) << c.what;
    }
  }
}

// The cap decides when a wait ends, never how: each wait, left to its own budget, ends
// with the code and in the stage it gives when capped. A boot block's answer is drained
// and not judged: capped, it ends as its budget does, and the phone is flashed either way.
// (The ignition has no budget of its own: it waits until the operator stops the run.)
TEST(GiveUpAfter, EachCappedWaitEndsWithTheCodeItGivesUncapped) {
  constexpr std::uint32_t kNever = 360'000'000;  // 100 hours, in ms
  const struct {
    const char* what;
    std::function<void(sim::PhoneConfig&)> fault;
    std::uint32_t capMs;
    int code;
    PhoneStage stage;
  } cases[] = {
      {"no boot confirmation", [](auto& c) { c.faults.noConfirm = true; }, 20'000, 9, PhoneStage::Boot},
      {"a stray byte before the information reply", [](auto& c) { c.faults.strayByteFor = 0xC2; }, 20'000, 9,
       PhoneStage::Info},
      {"an unanswered closing command", [](auto& c) { c.faults.noCloseReply = true; }, 30'000, 9,
       PhoneStage::Closing},
      {"a silent erase", [&](auto& c) { c.eraseMs = kNever; }, 60'000, 9, PhoneStage::Erase},
      {"no acknowledgement", [](auto& c) { c.faults.noAckServiceFrame = 3; }, 500, 9, PhoneStage::Service},
      {"no answer to a boot block (3 s of its own)", [](auto& c) { c.faults.silentAfterBlock = 1; }, 1'000, 0,
       PhoneStage::Closing},
  };
  PackCatalog catalog;
  ASSERT_TRUE(LoadCatalog(catalog));
  const auto run = [&](const auto& c, std::uint32_t capMs) {
    sim::PhoneConfig config = test::CarriedPhoneConfig();
    c.fault(config);
    test::SimPort port(config);
    KeepingObserver observer;
    test::ScriptedInputs inputs;  // one phone, pack 1
    Station station(port, inputs, catalog, CarriedBootPayloads());
    station.Observe(observer);
    station.Link().GiveUpAfterMs = capMs;
    station.State().RunActive = true;
    const int code = station.Run();
    return std::pair(code, observer.Stage());
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c, 0), std::pair(c.code, c.stage)) << c.what << ", uncapped";
    EXPECT_EQ(run(c, c.capMs), std::pair(c.code, c.stage)) << c.what << ", capped";
  }
}

}  // namespace
}  // namespace velkano
