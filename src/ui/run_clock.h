#pragma once
// The run clock: elapsed time and phones per hour, ticked once a second.
#include <cstdint>

#include "ui/dialog_widgets.h"
#include "shared/run_state.h"

namespace velkano {

struct RunClock {
  std::uint32_t Minutes = 0;  // keeps counting past 255
  std::uint32_t Seconds = 0;
};

// Shows the time counted before this tick and the rate with the updated time; between
// runs it only zeroes the clock and the run's phone count.
void ClockTick(RunClock& clock, RunState& state, DialogWidgets& display);

}  // namespace velkano
