#include "ui/run_clock.h"

#include <cstdio>
#include <string>

namespace velkano {

void ClockTick(RunClock& clock, RunState& state, DialogWidgets& display) {
  if (!state.ClockRunning.load()) {
    clock.Minutes = 0;
    clock.Seconds = 0;
    state.RunPhones.store(0);
    return;
  }
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.2u:%.2u", static_cast<unsigned>(clock.Minutes),
                static_cast<unsigned>(clock.Seconds));
  display.SetText(Field::Elapsed, elapsed);

  if (++clock.Seconds == 60) {
    clock.Seconds = 0;
    ++clock.Minutes;
  }
  // 64-bit: neither the product nor the divisor can wrap, and the divisor is at least 1.
  const std::uint64_t seconds = std::uint64_t{clock.Minutes} * 60 + clock.Seconds;
  const std::uint64_t rate = std::uint64_t{state.RunPhones.load()} * 3600 / seconds;
  display.SetText(Field::Rate, std::to_string(rate));
}

}  // namespace velkano
