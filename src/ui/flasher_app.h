#pragma once
// The desktop program's one set of state: window handles, the catalogue, the run flags
// and the run context the worker uses. Made once at start-up and never freed, so that a
// worker still running when the window closes never sees it torn down.
#include <windows.h>

#include <memory>

#include "catalog/catalog.h"
#include "link/port.h"
#include "link/serial_link.h"
#include "run/flash_run.h"
#include "run/run_clock.h"
#include "shared/run_state.h"
#include "ui/dialog_display.h"
#include "ui/dialog_inputs.h"
#include "ui/lights.h"

namespace velkano::ui {

struct FlasherApp {
  FlasherApp();

  HINSTANCE Instance = nullptr;
  HWND MainWindow = nullptr;
  HWND Dialog = nullptr;
  HBITMAP LightStrip = nullptr;
  HDC StripSurface = nullptr;
  LightsShown Lights;
  HFONT FixedFont = nullptr;
  HANDLE Worker = nullptr;

  RunState State;
  PackCatalog Catalog;
  RunClock Clock;
  DialogDisplay Display;
  DialogInputs Inputs;
  std::unique_ptr<Port> SystemPort;
  SerialLink Link;
  RunContext Run;
};

FlasherApp& App();

}  // namespace velkano::ui
