// Whole runs against simulated phones in virtual time, watched through a recording display.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "carried/carried_data.h"
#include "run/flash_run.h"
#include "run/run_control.h"
#include "shared/failure.h"
#include "support/carried_phone.h"
#include "support/recording_display.h"
#include "support/sim_port.h"
#include "support/virtual_port.h"

namespace velkano {
namespace {

using Strings = std::vector<std::string>;

class ScriptedInputs : public OperatorInputs {
 public:
  std::string PortName() override { return "COM1"; }
  bool AutoLoop() override {
    if (autoLoop.empty()) return false;
    const bool next = autoLoop.front();
    autoLoop.pop_front();
    return next;
  }
  std::deque<bool> autoLoop;  // answers after each phone
};

class FlashRunTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadCatalog(catalog)); }

  // Phones with these software versions, one after another.
  void Phones(std::vector<std::uint8_t> versions, sim::Faults faults = {}, std::uint32_t eraseMs = 500) {
    port = std::make_unique<test::SimPort>(
        [=](int n) {
          auto config = test::CarriedPhoneConfig(faults);
          config.softwareVersion = versions[static_cast<std::size_t>(n - 1) % versions.size()];
          config.eraseMs = eraseMs;
          config.powerOnMs = 100;
          return config;
        },
        static_cast<int>(versions.size()));
    Use(*port);
  }
  void Use(Port& p) {
    link = std::make_unique<SerialLink>(p, display, state);
    run = std::make_unique<RunContext>(RunContext{*link, display, inputs, catalog, state, CarriedBootPayloads()});
  }
  int Run(int pack) {
    catalog.SelectedPack = static_cast<std::uint8_t>(pack);
    state.RunActive = true;
    return FlashRun(*run);
  }
  std::string Violations(int phone) {
    std::string all;
    for (const auto& v : port->phone(phone).Report().violations) all += v + "\n";
    return all;
  }
  void ExpectIdle() {
    EXPECT_EQ(display.Current(Field::Button), "Flash Language");
    EXPECT_EQ(display.Current(Field::Status), "Ready");
    EXPECT_EQ(display.Current(Field::PortState), "CLOSED");
    EXPECT_EQ(display.Current(Field::Model), "");
    EXPECT_EQ(display.Current(Field::Version), "");
    EXPECT_EQ(display.Current(Field::Flash), "");
    EXPECT_EQ(display.CurrentPos(), 0);
    EXPECT_FALSE(state.RunActive.load());
    EXPECT_FALSE(state.AbortRequested.load());
    EXPECT_FALSE(state.ClockRunning.load());
  }

  PackCatalog catalog;
  test::RecordingDisplay display;
  RunState state;
  ScriptedInputs inputs;
  std::unique_ptr<test::SimPort> port;
  std::unique_ptr<SerialLink> link;
  std::unique_ptr<RunContext> run;
};

TEST_F(FlashRunTest, VersionFortyThreeWithPackThreeReceivesEntryTen) {
  Phones({0x43});
  ASSERT_EQ(Run(3), 0);
  EXPECT_EQ(Violations(1), "");
  const auto image = catalog.Image(10);
  const auto region = port->phone(1).Region();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), region.begin(), region.end()));

  EXPECT_EQ(display.Texts(Field::Status),
            (Strings{"Ready", "Initializing connection ...", "Waiting for ignition ...",
                     "Executing boot sequence ...", "Loading service application ...", "Ready",
                     "Reading info ...", "Erasing flash ...", "Uploading language pack ...", "Exiting ...",
                     "Ready"}));
  EXPECT_EQ(display.Current(Field::Model), "VELKANO 6110");
  EXPECT_EQ(display.Current(Field::Version), "43");
  EXPECT_EQ(display.Current(Field::Flash), "00B5");
  EXPECT_EQ(display.Current(Field::Phones), "1");
  EXPECT_EQ(state.RunPhones.load(), 1u);

  // The readout after the service application: every pack frame's address, then 0D0000.
  Strings addresses = display.Texts(Field::Address);
  addresses.erase(addresses.begin(), std::find(addresses.begin(), addresses.end(), "3326") + 1);
  ASSERT_EQ(addresses.size(), 1025u);
  EXPECT_EQ(addresses.front(), "0C0000");
  EXPECT_EQ(addresses[1], "0C0040");
  EXPECT_EQ(addresses[1023], "0CFFC0");
  EXPECT_EQ(addresses.back(), "0D0000");
  EXPECT_EQ(display.RangeMax(), 1024);
  // From the upload's range on: 0, then 0 to 1023, back to 0, and 0 again at the end.
  const auto events = display.Events();
  const auto range = std::find_if(events.rbegin(), events.rend(),
                                  [](const auto& e) { return e.kind == test::RecordingDisplay::Event::Range; });
  std::vector<int> positions;
  for (auto e = range.base(); e != events.end(); ++e)
    if (e->kind == test::RecordingDisplay::Event::Pos) positions.push_back(e->a);
  std::vector<int> expected{0};
  for (int i = 0; i < 1024; ++i) expected.push_back(i);
  expected.insert(expected.end(), {0, 0});
  EXPECT_EQ(positions, expected);

  const auto beep = std::find_if(events.begin(), events.end(),
                                 [](const auto& e) { return e.kind == test::RecordingDisplay::Event::Beep; });
  EXPECT_NE(beep, events.end());
  EXPECT_EQ(display.Messages(), Strings{"Execution completed"});
  EXPECT_EQ(display.Current(Field::Button), "Flash Language");
  EXPECT_FALSE(state.RunActive.load());
}

TEST_F(FlashRunTest, AnUnknownVersionIsCountedAndNothingIsWritten) {
  Phones({0x20});
  ASSERT_EQ(Run(1), 0);
  EXPECT_EQ(Violations(1), "");
  EXPECT_EQ(display.Messages(), (Strings{"No language pack for detected software version", "Execution completed"}));
  EXPECT_EQ(port->phone(1).Report().packFramesReceived, 0u);
  const auto stages = port->phone(1).Report().stages;
  EXPECT_TRUE(std::none_of(stages.begin(), stages.end(), [](const auto& s) { return s.stage == "erase"; }));
  EXPECT_EQ(display.Current(Field::Phones), "1");
  EXPECT_EQ(display.Current(Field::Address), "3326");
  EXPECT_EQ(display.Current(Field::Version), "20");  // the phone's data stay on show
}

TEST_F(FlashRunTest, AutoLoopFlashesPhoneAfterPhoneUntilItIsUnchecked) {
  Phones({0x08, 0x51, 0x12});
  inputs.autoLoop = {true, true, false};
  ASSERT_EQ(Run(8), 0);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(Violations(n), "") << n;
    const auto image = catalog.FindPackImage(std::array<std::uint8_t, 3>{0x08, 0x51, 0x12}[n - 1], 8);
    const auto region = port->phone(n).Region();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), region.begin(), region.end())) << n;
  }
  EXPECT_EQ(display.Texts(Field::Phones), (Strings{"1", "2", "3"}));
  EXPECT_EQ(port->Opens(), 6);  // each phone: 28800, then 115200; closed in between
  EXPECT_EQ(state.TotalPhones.load(), 3u);
}

TEST_F(FlashRunTest, ASlowEraseIsWaitedFor) {
  Phones({0x43}, {}, 120'000);  // two minutes
  ASSERT_EQ(Run(1), 0);
  EXPECT_EQ(Violations(1), "");
  EXPECT_EQ(link->AttemptBudget, 100);
}

TEST_F(FlashRunTest, FailuresEndInTheFailureRoutineAndAnIdleDisplay) {
  struct Case {
    const char* what;
    sim::Faults faults;
    int code;
  } cases[] = {
      {"wrong info reply code", [] { sim::Faults f; f.wrongCodeFor = 0xC2; return f; }(), kBootFailed},
      {"bad check on the flash reply", [] { sim::Faults f; f.badCheckFor = 0x32; return f; }(), kBootFailed},
      {"missing pack acknowledgement", [] { sim::Faults f; f.noAckPackFrame = 700; return f; }(), kBootFailed},
      {"no reply to the closing command", [] { sim::Faults f; f.noCloseReply = true; return f; }(), kBootFailed},
      {"hang-up during the upload", [] { sim::Faults f; f.hangUpAtPackFrame = 100; return f; }(), kTransmitError},
  };
  for (const auto& c : cases) {
    display.Clear();
    state.TotalPhones = 0;
    Phones({0x43}, c.faults);
    inputs.autoLoop = {true};
    EXPECT_EQ(Run(1), c.code) << c.what;
    EXPECT_EQ(display.Messages(), Strings{FailureMessage(c.code)}) << c.what;
    const auto events = display.Events();
    const auto box = std::find_if(events.begin(), events.end(),
                                  [](const auto& e) { return e.kind == test::RecordingDisplay::Event::Message; });
    ASSERT_NE(box, events.end());
    EXPECT_EQ(box->title, "Error");
    EXPECT_EQ(box->a, 1) << "error icon";
    ExpectIdle();
    EXPECT_EQ(state.TotalPhones.load(), 0u) << c.what;
    EXPECT_EQ(inputs.autoLoop.size(), 1u) << c.what << ": auto-loop is not even asked after a failure";
  }
}

TEST_F(FlashRunTest, APortThatCannotBeOpenedIsBusy) {
  test::VirtualPort busy;
  busy.failOpen = true;
  Use(busy);
  EXPECT_EQ(Run(1), kPortBusy);
  EXPECT_EQ(display.Messages(), Strings{"Port is busy"});
  ExpectIdle();
}

TEST_F(FlashRunTest, AnAbortDuringTheEraseWaitEnds) {
  Phones({0x43}, {}, 60'000);
  port->onRead = [this] {
    if (display.Current(Field::Status) == "Erasing flash ..." && port->NowUs() > 20'000'000) state.AbortRequested = true;
  };
  const int code = Run(1);
  EXPECT_TRUE(code == kPhoneNotConnected || code == kUserBreak) << code;
  ExpectIdle();
}

// Two presses: the first starts a run, the second asks it to stop; the run then ends
// with "User break" at its next check.
TEST_F(FlashRunTest, TheButtonStartsARunAndThenAsksItToStop) {
  Phones({0x43});
  port->line().Current();
  std::function<int()> worker;
  const WorkerStarter starter = [&](std::function<int()> body) { worker = std::move(body); };
  StartOrAbort(*run, starter);
  EXPECT_EQ(display.Current(Field::Button), "Abort");
  EXPECT_TRUE(state.RunActive.load());
  ASSERT_TRUE(worker);
  StartOrAbort(*run, starter);
  EXPECT_TRUE(state.AbortRequested.load());
  EXPECT_EQ(display.Current(Field::Button), "Abort");
  EXPECT_EQ(worker(), kUserBreak);
  ExpectIdle();
}

// The ending worker lets go of the run only after its last display update, so a run
// started at once never has its fields written over by the old one.
TEST_F(FlashRunTest, TheRunStaysActiveUntilItsLastDisplayUpdate) {
  struct WatchingDisplay : test::RecordingDisplay {
    RunState* state = nullptr;
    bool activeAtEveryUpdate = true;
    void SetText(Field f, std::string_view t) override {
      activeAtEveryUpdate &= state->RunActive.load();
      RecordingDisplay::SetText(f, t);
    }
    void SetProgressPos(int p) override {
      activeAtEveryUpdate &= state->RunActive.load();
      RecordingDisplay::SetProgressPos(p);
    }
  } watching;
  watching.state = &state;
  for (bool fail : {false, true}) {
    sim::Faults faults;
    if (fail) faults.wrongCodeFor = 0x21;
    Phones({0x43}, faults);
    link = std::make_unique<SerialLink>(*port, watching, state);
    run = std::make_unique<RunContext>(RunContext{*link, watching, inputs, catalog, state, CarriedBootPayloads()});
    Run(1);
    EXPECT_TRUE(watching.activeAtEveryUpdate) << (fail ? "failure" : "normal end");
    EXPECT_FALSE(state.RunActive.load());
  }
}

}  // namespace
}  // namespace velkano
