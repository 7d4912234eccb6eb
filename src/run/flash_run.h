#pragma once
// The flashing run: the worker's body. Per phone: open the port, boot the phone, read its
// data, find the pack image for its software version, erase the language region, write
// the image, close. With auto-loop on, the next phone follows.
#include "boot/payloads.h"
#include "catalog/catalog.h"
#include "link/serial_link.h"
#include "run/operator_inputs.h"
#include "shared/display.h"
#include "shared/run_state.h"

namespace velkano {

inline constexpr std::uint32_t kRegionStart = 0x0C0000;
inline constexpr std::uint32_t kRegionEnd = 0x0D0000;

struct RunContext {
  SerialLink& link;
  Display& display;
  OperatorInputs& inputs;
  PackCatalog& catalog;
  RunState& state;
  BootPayloads payloads;
};

// Runs phones until the run ends; returns the worker's exit code: 0 at the normal end,
// the failure code after the failure routine has run.
int FlashRun(RunContext& run);

// The one failure path: closes the port, stops the clock, tells the operator, puts the
// display back to idle and ends the run. Returns code.
int FailRun(RunContext& run, int code);

}  // namespace velkano
