// Whole flashing runs of the core against simulated phones in virtual time, watched
// through a recording display: what the operator sees, what the phones end up holding,
// and that a correct run never trips a phone's checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "carried/carried_data.h"
#include "link/commands.h"
#include "run/station.h"
#include "shared/failure.h"
#include "sim/fault_options.h"
#include "shared/sha256.h"
#include "shared/stall_limits.h"
#include "support/carried_phone.h"
#include "support/recording_display.h"
#include "support/recording_observer.h"
#include "support/scripted_inputs.h"
#include "support/sim_port.h"
#include "support/virtual_port.h"

namespace velkano {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;
using test::Violations;

// Microseconds on the phone's clock.
std::uint64_t StageAt(const sim::Phone& phone, const std::string& stage) {
  for (const auto& s : phone.Report().stages)
    if (s.stage == stage) return s.atUs;
  ADD_FAILURE() << "phone never reached " << stage;
  return 0;
}

class WholeRun : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadCatalog(catalog)); }

  // Phones with these software versions, one after another (phones: how many come).
  void Phones(std::vector<std::uint8_t> versions, sim::Faults faults = {}, std::uint32_t eraseMs = 500,
              std::size_t phones = 0) {
    port = std::make_unique<test::SimPort>(
        [=](int n) {
          auto config = test::CarriedPhoneConfig(faults);
          config.softwareVersion = versions[static_cast<std::size_t>(n - 1) % versions.size()];
          config.eraseMs = eraseMs;
          config.powerOnMs = 100;
          return config;
        },
        static_cast<int>(phones ? phones : versions.size()));
    Use(*port);
  }
  void Use(Port& p) {
    station = std::make_unique<Station>(p, inputs, catalog, CarriedBootPayloads());
    station->Observe(display);
  }
  int Run(int pack) {
    inputs.pack = pack;
    State().RunActive = true;
    return station->Run();
  }
  RunState& State() { return station->State(); }
  bool Holds(int phone, std::span<const std::uint8_t> image) {
    const auto region = port->phone(phone).Region();
    return !image.empty() && std::equal(image.begin(), image.end(), region.begin(), region.end());
  }

  // After a failure: the idle display, the port closed.
  void ExpectIdle(const Port& used) {
    EXPECT_EQ(display.Current(Field::Button), "Flash Language");
    EXPECT_EQ(display.Current(Field::Status), "Ready");
    EXPECT_EQ(display.Current(Field::PortState), "CLOSED");
    EXPECT_EQ(display.Current(Field::Model), "");
    EXPECT_EQ(display.Current(Field::Version), "");
    EXPECT_EQ(display.Current(Field::Flash), "");
    EXPECT_EQ(display.CurrentPos(), 0);
    EXPECT_FALSE(State().RunActive.load());
    EXPECT_FALSE(State().AbortRequested.load());
    EXPECT_FALSE(State().ClockRunning.load());
    EXPECT_FALSE(used.IsOpen());
  }
  // After a failure the run goes on to no further phone: the PC never sends an ignition
  // byte again once it has begun the boot, and the next phone on the line hears nothing.
  void ExpectNoFurtherPhone() {
    const auto& writes = port->Writes();
    const auto boot = std::find_if(writes.begin(), writes.end(), [](const Bytes& w) { return w.size() > 1; });
    EXPECT_EQ(std::count(boot, writes.end(), Bytes{0x00}), 0);
    if (sim::Phone* next = port->line().Number(2)) {
      EXPECT_EQ(next->Report().bytesReceived, 0u);
    }
  }

  PackCatalog catalog;
  test::RecordingDisplay display;
  test::ScriptedInputs inputs;
  std::unique_ptr<test::SimPort> port;
  std::unique_ptr<Station> station;
};

TEST_F(WholeRun, VersionFortyThreeWithPackThreeReceivesEntryTen) {
  Phones({0x43});
  ASSERT_EQ(Run(3), 0) << testing::PrintToString(display.Messages());
  const sim::Phone& phone = port->phone(1);
  EXPECT_TRUE(phone.Finished());
  EXPECT_EQ(Violations(phone), "");
  const auto image = catalog.Image(10);
  ASSERT_EQ(image.size(), sim::kRegionSize);
  EXPECT_TRUE(std::ranges::equal(catalog.FindPackImage(0x43, 3), image));
  EXPECT_TRUE(Holds(1, image));
  EXPECT_EQ(phone.RegionSha256(), Sha256Hex(image));
  EXPECT_EQ(phone.Report().packFramesReceived, 1024u);

  EXPECT_EQ(display.Texts(Field::Status),
            (Strings{"Ready", "Initializing connection ...", "Waiting for ignition ...",
                     "Executing boot sequence ...", "Loading service application ...", "Ready",
                     "Reading info ...", "Erasing flash ...", "Uploading language pack ...", "Exiting ...",
                     "Ready"}));
  EXPECT_EQ(display.Current(Field::Model), "VELKANO 6110");
  EXPECT_EQ(display.Current(Field::Version), "43");
  EXPECT_EQ(display.Current(Field::Flash), "00B5");
  EXPECT_EQ(display.Current(Field::Phones), "1");
  EXPECT_EQ(State().RunPhones.load(), 1u);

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
  EXPECT_FALSE(State().RunActive.load());
}

TEST_F(WholeRun, AnUnknownVersionIsCountedAndNothingIsWritten) {
  Phones({0x20});
  ASSERT_EQ(Run(1), 0);
  EXPECT_EQ(Violations(port->phone(1)), "");
  EXPECT_EQ(display.Messages(), (Strings{"No language pack for detected software version", "Execution completed"}));
  EXPECT_EQ(port->phone(1).Report().packFramesReceived, 0u);
  const auto stages = port->phone(1).Report().stages;
  EXPECT_TRUE(std::none_of(stages.begin(), stages.end(), [](const auto& s) { return s.stage == "erase"; }));
  EXPECT_EQ(display.Current(Field::Phones), "1");
  EXPECT_EQ(display.Current(Field::Address), "3326");
  EXPECT_EQ(display.Current(Field::Version), "20");  // the phone's data stay on show
}

// Version 20 has no pack: its phone is counted and the loop goes on to the next.
TEST_F(WholeRun, AutoLoopServesPhoneAfterPhoneUntilItIsUnchecked) {
  const std::vector<std::uint8_t> versions{0x08, 0x20, 0x51, 0x12};
  Phones(versions);
  inputs.autoLoop = {true, true, false};
  ASSERT_EQ(Run(8), 0);
  ASSERT_EQ(port->line().FinishedCount(), 3);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(Violations(port->phone(n)), "") << n;
    const auto image = catalog.FindPackImage(versions[n - 1], 8);
    if (image.empty()) {
      EXPECT_EQ(port->phone(n).Report().packFramesReceived, 0u);
      EXPECT_NE(port->phone(n).Region()[0], 0xFF) << "an unknown version's region is never erased";
    } else {
      EXPECT_TRUE(Holds(n, image)) << n;
    }
  }
  EXPECT_EQ(port->phone(4).Report().bytesReceived, 0u) << "auto-loop unchecked: no fourth phone";
  EXPECT_EQ(display.Messages().front(), "No language pack for detected software version");
  EXPECT_EQ(display.Texts(Field::Phones), (Strings{"1", "2", "3"}));
  EXPECT_EQ(port->Opens(), 6);  // each phone: 28800, then 115200; closed in between
  EXPECT_EQ(State().TotalPhones.load(), 3u);
}

TEST_F(WholeRun, ASlowEraseIsWaitedFor) {
  const std::uint32_t eraseMs = 20 * 60 * 1000;
  Phones({0x43}, {}, eraseMs);
  ASSERT_EQ(Run(1), 0);
  EXPECT_EQ(Violations(port->phone(1)), "");
  EXPECT_EQ(StageAt(port->phone(1), "erased") - StageAt(port->phone(1), "erase"), eraseMs * 1000ull);
  EXPECT_EQ(station->Link().AttemptBudget, 100);
}

// With wire time the upload is paced by the line alone: 1024 frames of 69 bytes and
// their one-byte acknowledgements, 11 bits a byte at 115200 bit/s, one frame in flight.
// Nothing is rounded to whole milliseconds on the way (that would add some 5%).
// Each stage the phone is in, and the stalls told of it, on the port's virtual clock.
struct StallsSeen final : StationObserver {
  explicit StallsSeen(Port& port) : port(port) {}
  void StageBegins(PhoneStage) override { enteredMs = port.NowMs(); }
  void Stalled(PhoneStage stage, std::uint32_t ms) override {
    stalls.push_back({stage, port.NowMs() - enteredMs, ms});
  }
  struct Stall {
    PhoneStage stage;
    std::uint64_t afterMs;  // since the stage began, as the observer saw it
    std::uint32_t toldMs;   // as the station told it
  };
  Port& port;
  std::uint64_t enteredMs = 0;
  std::vector<Stall> stalls;
};

// A phone silent in a stage is said to be stalled once it has been there its usual time
// and margin (within a read's time), and ends by its stage's own time-out as before; a
// phone that is only slow goes on to be flashed. A frame's acknowledgement time-out is
// shorter than its stall limit: a silent upload ends before it would be called stalled.
TEST_F(WholeRun, APhoneSilentInAStageIsSaidStalledAndEndsByItsTimeOut) {
  const struct {
    const char* what;
    sim::Faults faults;
    std::uint32_t eraseMs;
    std::optional<PhoneStage> stalled;
    int code;  // the run's
  } cases[] = {
      {"no boot confirmation", {.noConfirm = true}, 500, PhoneStage::Boot, ExitCode(FailureCode::BootFailed)},
      {"an erase of a minute", {}, 60'000, PhoneStage::Erase, 0},
      {"no closing reply", {.noCloseReply = true}, 500, PhoneStage::Closing, ExitCode(FailureCode::BootFailed)},
      {"no acknowledgement of a pack frame", {.noAckPackFrame = 3}, 500, std::nullopt,
       ExitCode(FailureCode::BootFailed)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Phones({0x43}, c.faults, c.eraseMs);
    StallsSeen seen(*port);
    station->Observe(seen);
    EXPECT_EQ(Run(3), c.code);
    if (!c.stalled) {
      EXPECT_TRUE(seen.stalls.empty());
      continue;
    }
    ASSERT_EQ(seen.stalls.size(), 1u);
    const auto& stall = seen.stalls.front();
    EXPECT_EQ(stall.stage, *c.stalled);
    const std::uint32_t limit = StalledAfterMs(*c.stalled);
    EXPECT_GE(stall.toldMs, limit);
    EXPECT_LE(stall.afterMs, limit + kWorkReadTotalMs + SerialLink::ReadIntervalMs);
  }
}

TEST_F(WholeRun, WireTimePacesTheUpload) {
  Phones({0x43});
  port->wireTime = true;
  ASSERT_EQ(Run(3), 0);
  const sim::Phone& phone = port->phone(1);
  EXPECT_EQ(Violations(phone), "");
  const double upload = static_cast<double>(StageAt(phone, "written") - StageAt(phone, "upload"));
  const double wire = 1023 * 70 * 11 * 1e6 / 115200;
  EXPECT_NEAR(upload, wire, wire * 0.001);
}

// Every fault the simulated phone offers ends the run as the PC is to end it, and a
// correct PC never trips the phone's checks on the way. A phone the PC gets through
// ends normally; a failure ends in the failure routine: its box, the idle display, the
// port closed, and no further phone even with auto-loop on.
struct FaultCase {
  const char* fault;
  int code;
  const char* lastStage;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.fault; }

class WholeRunFaults : public WholeRun, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(WholeRunFaults, EndTheRunAsExpected) {
  const FaultCase& c = GetParam();
  sim::Faults faults;
  std::string error;
  ASSERT_TRUE(sim::ParseFault(c.fault, faults, error)) << error;
  Phones({0x43}, faults, 500, 2);
  inputs.autoLoop = {true};
  EXPECT_EQ(Run(1), c.code);
  const sim::Phone& phone = port->phone(1);
  EXPECT_EQ(Violations(phone), "");
  EXPECT_EQ(phone.Report().stages.back().stage, c.lastStage);
  if (c.code == 0) return;

  EXPECT_EQ(display.Messages(), Strings{FailureMessage(static_cast<FailureCode>(c.code))});
  const auto box = display.FirstMessage();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->title, "Error");
  EXPECT_EQ(box->a, 1) << "error icon";
  ExpectIdle(*port);
  EXPECT_EQ(State().TotalPhones.load(), 0u);
  EXPECT_EQ(inputs.autoLoop.size(), 1u) << "auto-loop is not even asked after a failure";
  ExpectNoFurtherPhone();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WholeRunFaults,
    ::testing::Values(FaultCase{"double-a5", 0, "finished"}, FaultCase{"silent-after-block:2", 0, "finished"},
                      FaultCase{"a5-burst-after-block:1", 0, "finished"}, FaultCase{"short-region", 0, "finished"},
                      FaultCase{"bad-confirm", 9, "boot"}, FaultCase{"no-confirm", 9, "ignition"},
                      FaultCase{"no-ack-service:5", 9, "boot"}, FaultCase{"wrong-code:0xC2", 9, "info"},
                      FaultCase{"bad-check:0x32", 9, "info"}, FaultCase{"stray-byte:0x21", 9, "info"},
                      FaultCase{"wrong-code:0x53", 9, "info"}, FaultCase{"no-ack-pack:10", 9, "upload"},
                      FaultCase{"no-ack-pack:700", 9, "upload"}, FaultCase{"hang-up-pack:100", 5, "hung-up"},
                      FaultCase{"no-close-reply", 9, "written"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
      std::string name = info.param.fault;
      std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return name;
    });

// A pack frame whose write fails (or whose acknowledgement does not come): the upload's
// last progress told is the last frame the phone acknowledged, before the failure, and
// the phone's record names that frame too.
class PortFailingAPackFrame : public test::SimPort {
 public:
  PortFailingAPackFrame(sim::PhoneConfig config, int failingFrame)
      : SimPort(std::move(config)), failingFrame_(failingFrame) {}
  bool Write(std::span<const std::uint8_t> bytes) override {
    if (uploading_ && ++frames_ == failingFrame_) return false;
    uploading_ |= std::equal(bytes.begin(), bytes.end(), kStartWriteFrame.begin(), kStartWriteFrame.end());
    return SimPort::Write(bytes);
  }

 private:
  const int failingFrame_;
  bool uploading_ = false;
  int frames_ = 0;
};

TEST_F(WholeRun, TheLastProgressToldIsTheLastFrameAcknowledged) {
  const struct {
    const char* what;
    int failingWrite;  // the pack frame whose write fails (0: none)
    const char* fault;
    const char* lastProgress;
    std::uint32_t lastAddress;
  } cases[] = {
      {"the write of frame 10 fails", 10, "", "progress upload 9/1024 0C0200", 0x0C0200},
      {"the write of the first frame fails", 1, "", "progress upload 0/1024", 0},
      {"frame 10 is not acknowledged", 0, "no-ack-pack:10", "progress upload 9/1024 0C0200", 0x0C0200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Faults faults;
    std::string error;
    if (c.fault[0] != '\0') {
      ASSERT_TRUE(sim::ParseFault(c.fault, faults, error)) << error;
    }
    auto config = test::CarriedPhoneConfig(faults);
    config.softwareVersion = 0x43;
    config.powerOnMs = 100;
    PortFailingAPackFrame failing(config, c.failingWrite);
    test::RecordingObserver events;
    Use(failing);
    station->Observe(events);
    EXPECT_NE(Run(1), 0);
    std::vector<std::string> told = events.Events();
    const auto done = std::find_if(told.begin(), told.end(), [](const std::string& e) { return e.rfind("finished", 0) == 0; });
    ASSERT_NE(done, told.end());
    const auto lastProgress = std::find_if(std::make_reverse_iterator(done), told.rend(),
                                           [](const std::string& e) { return e.rfind("progress", 0) == 0; });
    ASSERT_NE(lastProgress, told.rend());
    EXPECT_EQ(*lastProgress, c.lastProgress);
    ASSERT_EQ(events.Outcomes().size(), 1u);
    EXPECT_EQ(events.Outcomes()[0].lastAddress.value_or(0), c.lastAddress);
    station.reset();
  }
}

// A phone left behind by a failed run hears the next run's ignition bytes once its boot
// is over: the operator switched it off and on again. It is reported unfinished, and the
// next phone on the line takes the run.
TEST_F(WholeRun, APhoneLeftByAFailedRunIsReplacedAtTheNextRun) {
  for (const char* fault : {"bad-confirm", "no-ack-service:5", "wrong-code:0xC2", "no-ack-pack:10", "no-close-reply"}) {
    SCOPED_TRACE(fault);
    sim::Faults faults;
    std::string error;
    ASSERT_TRUE(sim::ParseFault(fault, faults, error)) << error;
    port = std::make_unique<test::SimPort>(
        [=](int n) { return test::CarriedPhoneConfig(n == 1 ? faults : sim::Faults{}); }, 2);
    Use(*port);
    EXPECT_NE(Run(3), 0);
    // A phone never replaced would keep the next run waiting for ignition for good.
    const std::uint64_t giveUpUs = port->NowUs() + 600'000'000;
    port->onRead = [this, giveUpUs] {
      if (port->NowUs() > giveUpUs) State().AbortRequested = true;
    };
    ASSERT_EQ(Run(3), 0);

    const sim::Phone& left = port->phone(1);
    EXPECT_TRUE(left.Abandoned());
    EXPECT_FALSE(left.Finished());
    EXPECT_EQ(left.Report().stages.back().stage, "abandoned");
    EXPECT_EQ(Violations(left), "");
    EXPECT_TRUE(port->line().Records().front().abandoned);
    EXPECT_TRUE(port->phone(2).Finished());
    EXPECT_EQ(Violations(port->phone(2)), "");
    EXPECT_TRUE(Holds(2, catalog.Image(10)));
  }
}

TEST_F(WholeRun, APortThatCannotBeOpenedIsBusy) {
  test::VirtualPort busy;
  busy.failOpen = true;
  Use(busy);
  EXPECT_EQ(Run(1), ExitCode(FailureCode::PortBusy));
  EXPECT_EQ(display.Messages(), Strings{"Port is busy"});
  ExpectIdle(busy);
}

TEST_F(WholeRun, AnAbortDuringTheEraseWaitEnds) {
  Phones({0x43}, {}, 60'000, 2);
  port->onRead = [this] {
    if (display.Current(Field::Status) == "Erasing flash ..." && port->NowUs() > 20'000'000) State().AbortRequested = true;
  };
  const int code = Run(1);
  EXPECT_TRUE(code == ExitCode(FailureCode::PhoneNotConnected) || code == ExitCode(FailureCode::UserBreak)) << code;
  ExpectIdle(*port);
  ExpectNoFurtherPhone();
}

// Two presses: the first starts a run, the second asks it to stop; the run then ends
// with "User break" at its next check.
TEST_F(WholeRun, TheButtonStartsARunAndThenAsksItToStop) {
  Phones({0x43});
  std::function<int()> worker;
  const WorkerStarter starter = [&](std::function<int()> body) {
    worker = std::move(body);
    return true;
  };
  station->StartOrAbort(starter);
  EXPECT_EQ(display.Current(Field::Button), "Abort");
  EXPECT_TRUE(State().RunActive.load());
  ASSERT_TRUE(worker);
  station->StartOrAbort(starter);
  EXPECT_TRUE(State().AbortRequested.load());
  EXPECT_EQ(display.Current(Field::Button), "Abort");
  EXPECT_EQ(worker(), ExitCode(FailureCode::UserBreak));
  ExpectIdle(*port);
}

// A worker thread the system will not make (its limit reached): the run ends at once as
// an internal error in a box, the dialog idle again, and the next press starts a run.
TEST_F(WholeRun, AWorkerThatCannotBeStartedLeavesTheDialogIdle) {
  Phones({0x43});
  station->StartOrAbort([](std::function<int()>) { return false; });
  EXPECT_EQ(display.Messages(), Strings{"Internal error: the run's worker thread could not be started"});
  ExpectIdle(*port);
  EXPECT_EQ(station->Join(), kInternalErrorExitCode);
  EXPECT_EQ(port->Opens(), 0);

  std::function<int()> worker;
  station->StartOrAbort([&](std::function<int()> body) {
    worker = std::move(body);
    return true;
  });
  EXPECT_TRUE(State().RunActive.load());
  ASSERT_TRUE(worker);
  EXPECT_EQ(worker(), 0);
}

// The ending worker lets go of the run only after its last display update, so a run
// started at once never has its fields written over by the old one.
TEST_F(WholeRun, TheRunStaysActiveUntilItsLastDisplayUpdate) {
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
  for (bool fail : {false, true}) {
    sim::Faults faults;
    if (fail) faults.wrongCodeFor = 0x21;
    Phones({0x43}, faults);
    station = std::make_unique<Station>(*port, inputs, catalog, CarriedBootPayloads());
    station->Observe(watching);
    watching.state = &State();
    Run(1);
    EXPECT_TRUE(watching.activeAtEveryUpdate) << (fail ? "failure" : "normal end");
    EXPECT_FALSE(State().RunActive.load());
  }
}

}  // namespace
}  // namespace velkano
