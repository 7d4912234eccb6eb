#pragma once
// A station whose port went away (an adapter unplugged, a hub that reset) or would not
// open (not there yet, another program on it), and that is to outlive it: it says that it
// waits and why, then looks for the port again until the port opens, or the operator
// stops the wait.
#include <atomic>
#include <cstdint>
#include <string>

#include "link/port.h"
#include "run/port_looks.h"
#include "shared/run_state.h"
#include "shared/station_observer.h"

namespace velkano {

// How often the port is looked for; between looks the station sleeps (no busy loop, one
// wake-up a look), and an abort request is seen within kPortLookSliceMs.
inline constexpr std::uint32_t kPortLookIntervalMs = 500;
inline constexpr std::uint32_t kPortLookSliceMs = 500;

// Tells observer WaitingForPort (name, why: fault, the holder of a busy port), then tries
// to open name (resolved afresh each time) every kPortLookIntervalMs, telling it again
// when the open fails for another reason. Once an open succeeds, the port is closed again (the
// next phone's turn opens it with its own settings), PortBack(the device) is told and the
// answer is true; false once the operator asks the run to abort or to finish. With looks,
// the looks after the first are made on looks' thread (the caller sleeps until the answer);
// without, the caller makes them, pausing on port's clock in between.
bool AwaitPortBack(Port& port, const std::string& name, PortFault fault, StationObserver& observer,
                   const RunState& state, PortLooks* looks = nullptr);

}  // namespace velkano
