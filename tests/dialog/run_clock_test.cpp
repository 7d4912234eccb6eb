#include <gtest/gtest.h>

#include "ui/run_clock.h"
#include "support/recording_display.h"

namespace velkano {
namespace {

class RunClockTest : public ::testing::Test {
 protected:
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) ClockTick(clock, state, display);
  }
  RunClock clock;
  RunState state;
  test::RecordingDisplay display;
};

TEST_F(RunClockTest, FirstTickShowsZero) {
  state.ClockRunning = true;
  Ticks(1);
  EXPECT_EQ(display.Current(Field::Elapsed), "00:00");
  EXPECT_EQ(display.Current(Field::Rate), "0");
  Ticks(59);
  EXPECT_EQ(display.Current(Field::Elapsed), "00:59");
  Ticks(1);
  EXPECT_EQ(display.Current(Field::Elapsed), "01:00");
}

TEST_F(RunClockTest, PhonesPerHour) {
  struct Case {
    int seconds;
    std::uint32_t phones;
    const char* elapsed;
    const char* rate;
  } cases[] = {
      {90, 1, "01:29", "40"},     // 3600 / 90
      {420, 2, "06:59", "17"},    // 7200 / 420, truncated
      {1, 5, "00:00", "18000"},   // the divisor counts the current second
  };
  for (const auto& c : cases) {
    clock = {};
    state.ClockRunning = true;
    state.RunPhones = c.phones;
    Ticks(c.seconds);
    EXPECT_EQ(display.Current(Field::Elapsed), c.elapsed);
    EXPECT_EQ(display.Current(Field::Rate), c.rate);
  }
}

TEST_F(RunClockTest, KeepsCountingPastTwoHundredFiftySixMinutes) {
  state.ClockRunning = true;
  state.RunPhones = 4'000'000;  // x 3600 would not fit in 32 bits
  clock.Minutes = 255;
  clock.Seconds = 59;
  Ticks(1);
  EXPECT_EQ(display.Current(Field::Elapsed), "255:59");
  Ticks(1);
  EXPECT_EQ(display.Current(Field::Elapsed), "256:00");
  EXPECT_EQ(display.Current(Field::Rate), std::to_string(4'000'000ull * 3600 / (256 * 60 + 1)));
}

TEST_F(RunClockTest, BetweenRunsTheClockAndRunCountAreZeroedAndTheTextsStay) {
  state.ClockRunning = true;
  state.RunPhones = 3;
  Ticks(10);
  state.ClockRunning = false;
  display.Clear();
  Ticks(1);
  EXPECT_EQ(clock.Minutes, 0u);
  EXPECT_EQ(clock.Seconds, 0u);
  EXPECT_EQ(state.RunPhones.load(), 0u);
  EXPECT_TRUE(display.Events().empty());
}

}  // namespace
}  // namespace velkano
