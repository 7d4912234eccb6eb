#pragma once
// The desktop program's one set of state: window handles, the catalogue, the operator's
// pack choice and the one station the worker runs. Made once at start-up and never freed, so that a
// worker still running when the window closes never sees it torn down.
#include <windows.h>

#include <memory>

#include "catalog/catalog.h"
#include "link/port.h"
#include "record/phone_log.h"
#include "run/pack_choice.h"
#include "run/run_clock.h"
#include "run/station.h"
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

  PackCatalog Catalog;
  PackChoice Pack;
  RunClock Clock;
  DialogDisplay Display;
  DialogInputs Inputs;
  std::unique_ptr<Port> SystemPort;
  velkano::Station Station;
  std::unique_ptr<PhoneLog> Log;  // velkano.exe --log FILE; none without
};

FlasherApp& App();

}  // namespace velkano::ui
