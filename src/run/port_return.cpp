#include "run/port_return.h"

#include "link/serial_link.h"

namespace velkano {

namespace {

// A port that went away is not found until it is back: that is no new reason to tell.
bool SameReason(PortFault told, PortFault now) {
  return told == now || (told == PortFault::Gone && now == PortFault::NoSuchDevice);
}

}  // namespace

bool AwaitPortBack(Port& port, const std::string& name, PortFault fault, StationObserver& observer,
                   const RunState& state, PortLooks* looks) {
  const auto stopped = [&state] { return state.AbortRequested.load() || state.FinishRequested.load(); };
  const auto tell = [&](PortFault why) {
    PortWait wait{name, why, std::nullopt};
    if (why == PortFault::InUse) wait.holder = port.Holder(name);
    observer.WaitingForPort(wait);
  };
  // Opened, not merely found: a node that is there but not yet usable (its permissions
  // not yet set, another program on it) is not back.
  const auto look = [&] {
    if (port.Open(name, kBootBaud, SerialLink::ReadIntervalMs, kBootReadTotalMs)) {
      const std::string device = port.DeviceName(name);
      port.Close();
      observer.PortBack(device);
      return true;
    }
    if (!SameReason(fault, port.LastFault())) {
      fault = port.LastFault();
      tell(fault);
    }
    return false;
  };
  tell(fault);
  if (stopped()) return false;
  if (look()) return true;
  if (looks != nullptr) return looks->Await(look, stopped);
  for (;;) {
    for (std::uint32_t slept = 0; slept < kPortLookIntervalMs; slept += kPortLookSliceMs) {
      if (stopped()) return false;
      port.Pause(kPortLookSliceMs);
    }
    if (stopped()) return false;
    if (look()) return true;
  }
}

}  // namespace velkano
