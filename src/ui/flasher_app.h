#pragma once
// The desktop program's one set of state: window handles, the catalogue, the operator's
// pack choice and the one station the worker runs. Made once at start-up and never freed, so that a
// worker still running when the window closes never sees it torn down.
#include <windows.h>

#include <memory>

#include "catalog/catalog.h"
#include "link/port.h"
#include "metrics/line_metrics.h"
#include "metrics/metrics_file.h"
#include "metrics/metrics_observer.h"
#include "record/phone_log.h"
#include "record/record_observer.h"
#include "run/pack_choice.h"
#include "run/station.h"
#include "ui/dialog_display.h"
#include "ui/dialog_inputs.h"
#include "ui/dialog_view.h"
#include "ui/lights.h"
#include "ui/run_clock.h"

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
  DialogView View;  // the station's events on the dialog's controls
  std::unique_ptr<PhoneLog> Log;  // velkano.exe --log FILE; none without
  // Each phone's record to Log, after the dialog has shown the phone; a record that
  // cannot be written is told in an "Error" box.
  std::unique_ptr<RecordObserver> Record;
  // velkano.exe --metrics FILE: the station's metrics and the file kept of them; none without.
  std::unique_ptr<LineMetrics> Metrics;
  std::unique_ptr<MetricsObserver> MetricsView;
  std::unique_ptr<MetricsFile> MetricsOut;
};

FlasherApp& App();

}  // namespace velkano::ui
