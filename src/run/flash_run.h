#pragma once
// The flashing run: the worker's body. Per phone: open the port, boot the phone, read its
// data, find the pack image for its software version, erase the language region, write
// the image, close. With auto-loop on, the next phone follows.
#include <string_view>

#include "boot/payloads.h"
#include "catalog/catalog.h"
#include "link/serial_link.h"
#include "run/operator_inputs.h"
#include "run/phone_recorder.h"
#include "shared/display.h"
#include "shared/failure.h"
#include "shared/language_region.h"
#include "shared/run_state.h"

namespace velkano {

inline constexpr std::uint32_t kRegionStart = kLanguageRegion.start;
inline constexpr std::uint32_t kRegionEnd = kLanguageRegion.End();

struct RunContext {
  SerialLink& link;
  Display& display;
  OperatorInputs& inputs;
  PackCatalog& catalog;
  RunState& state;
  BootPayloads payloads;
};

inline constexpr std::string_view kInternalErrorMessage = "Internal error";

// Runs phones until the run ends; returns the worker's exit code: 0 at the normal end,
// the failure code after the failure routine has run, kInternalErrorExitCode after an
// unexpected exception. Nothing escapes it. Each phone's outcome goes to the display.
int FlashRun(RunContext& run);

// The one failure path: closes the port, stops the clock, reports the phone the run was
// on, tells the operator, puts the display back to idle and ends the run. Returns the
// failure's exit code.
int FailRun(RunContext& run, const RunFailure& failure, PhoneRecorder& phone);

// The failure path for an unexpected exception: the message names what was thrown.
int EndOnInternalError(RunContext& run, std::string_view what, PhoneRecorder& phone);

}  // namespace velkano
