// How a run ends when something goes wrong: a raised failure reaches the observers with
// its detail, and any other exception ends the run as a failure does instead of ending the
// program. Virtual time.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "carried/carried_data.h"
#include "run/station.h"
#include "shared/failure.h"
#include "support/carried_phone.h"
#include "support/recording_display.h"
#include "support/recording_observer.h"
#include "support/scripted_inputs.h"
#include "support/sim_port.h"
#include "support/virtual_port.h"

namespace velkano {
namespace {

using Strings = std::vector<std::string>;

// Throws what throwAt says when a status is shown.
class ThrowingDisplay : public test::RecordingDisplay {
 public:
  void SetText(Field field, std::string_view text) override {
    RecordingDisplay::SetText(field, text);
    if (field == Field::Status && text == throwAtStatus && throwIt) throwIt();
  }
  std::string throwAtStatus;
  std::function<void()> throwIt;
};

class RunEndTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadCatalog(catalog)); }
  int Run(Port& port) {
    station = std::make_unique<Station>(port, inputs, catalog, CarriedBootPayloads());
    station->Observe(display);
    station->Observe(events);
    State().RunActive = true;
    const int code = station->Run();
    EXPECT_FALSE(port.IsOpen());
    return code;
  }
  void ExpectIdle() {
    EXPECT_EQ(display.Current(Field::Button), "Flash Language");
    EXPECT_EQ(display.Current(Field::Status), "Ready");
    EXPECT_EQ(display.Current(Field::PortState), "CLOSED");
    EXPECT_EQ(display.Current(Field::Model), "");
    EXPECT_FALSE(State().RunActive.load());
    EXPECT_FALSE(State().ClockRunning.load());
  }

  PackCatalog catalog;
  ThrowingDisplay display;
  test::RecordingObserver events;
  test::ScriptedInputs inputs;  // one phone, pack 1
  std::unique_ptr<Station> station;
  RunState& State() { return station->State(); }
};

TEST_F(RunEndTest, APortThatWillNotOpenNamesTheDeviceAndTheReason) {
  test::VirtualPort busy;
  busy.failOpen = true;
  EXPECT_EQ(Run(busy), ExitCode(FailureCode::PortBusy));
  const auto end = events.End();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->code, ExitCode(FailureCode::PortBusy));
  EXPECT_EQ(end->detail, "COM1: Device or resource busy");
  EXPECT_TRUE(end->withoutPhone);
  EXPECT_TRUE(events.Outcomes().empty());  // no phone answered: none reported
  EXPECT_EQ(display.Messages(), Strings{"Port is busy"});  // the desktop's box keeps its text
  ExpectIdle();
}

TEST_F(RunEndTest, AnyOtherExceptionEndsTheRunAsAnInternalError) {
  const struct {
    const char* what;
    std::function<void()> throwIt;
    std::string message;
  } cases[] = {
      {"a standard exception", [] { throw std::runtime_error("boom"); }, "Internal error: boom"},
      {"anything else", [] { throw 42; }, "Internal error: unknown exception"},
  };
  for (const auto& c : cases) {
    display.Clear();
    display.throwAtStatus = "Reading info ...";  // the port is open then
    display.throwIt = c.throwIt;
    test::SimPort port(test::CarriedPhoneConfig());
    EXPECT_EQ(Run(port), kInternalErrorExitCode) << c.what;
    EXPECT_EQ(display.Messages(), Strings{c.message}) << c.what;
    const auto box = display.FirstMessage();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, "Error");
    EXPECT_EQ(box->a, 1) << "error icon";
    ExpectIdle();
    EXPECT_EQ(State().TotalPhones.load(), 0u);
  }
}

}  // namespace
}  // namespace velkano
