#include "ui/flasher_dialog.h"

#include <commctrl.h>

#include "catalog/catalog_layout.h"
#include "ui/control_ids.h"
#include "ui/flasher_app.h"
#include "ui/lights.h"
#include "ui/pack_view.h"
#include "ui/port_box.h"
#include "ui/worker.h"

namespace velkano::ui {

namespace {

constexpr UINT_PTR kClockTimer = 0;
constexpr UINT kClockPeriodMs = 1000;
constexpr UINT_PTR kLightsTimer = 1;
constexpr UINT kLightsPeriodMs = 10;
constexpr int kLowestPackNumber = 1;

// The lights' timer runs only while they need it (LightsNeedTicks): started with each run
// (SetTimer on a running one only restarts its period), stopped by the tick that finds
// no run and both lights out.
void StartLightsTimer(HWND dialog) { SetTimer(dialog, kLightsTimer, kLightsPeriodMs, nullptr); }

void LightsTimerTick(HWND dialog, FlasherApp& app) {
  LightsTick(dialog, app.StripSurface, app.Station.State(), app.Lights);
  if (!LightsNeedTicks(app.Station.State(), app.Lights)) KillTimer(dialog, kLightsTimer);
}

// Controls that the set-up moves to pixel places: id, x, y, width, height.
struct Placement {
  int id, x, y, width, height;
};
constexpr Placement kPlacements[] = {
    {IDC_FLASH_LABEL, 12, 33, 50, 10},
    {IDC_FLASH, 63, 33, 140, 10},
    {IDC_PHONE_FRAME, 6, 6, 204, 42},
    {IDC_PACK_NUMBER, 174, 51, 16, 16},
    {IDC_PACK_STEPPER, 194, 51, 16, 16},
    {IDC_LANGUAGES_LABEL, 12, 75, 55, 10},
    {IDC_PACK_LANGUAGES, 68, 75, 135, 10},
    {IDC_PACK_FRAME, 6, 70, 204, 31},
    {IDC_PROGRESS, 14, 118, 188, 10},
    {IDC_COUNTERS_FRAME, 216, 39, 120, 34},
    {IDC_AUTO_LOOP_FRAME, 216, 64, 120, 37},
    {IDC_BUTTON, 216, 108, 120, 30},
    {IDC_SEPARATOR, 0, 146, 353, 2},
};

// Labels and fields drawn in the fixed-pitch font.
constexpr int kFixedPitchControls[] = {
    IDC_MODEL_LABEL, IDC_MODEL, IDC_VERSION_LABEL, IDC_VERSION, IDC_FLASH_LABEL, IDC_FLASH,
    IDC_PACK_LABEL, IDC_PACK_NUMBER, IDC_LANGUAGES_LABEL, IDC_PACK_LANGUAGES, IDC_VERSIONS_LABEL,
    IDC_PACK_VERSIONS, IDC_PHONES_LABEL, IDC_PHONES, IDC_RATE_LABEL, IDC_RATE, IDC_ELAPSED,
    IDC_PORT_STATE, IDC_ADDRESS,
};

// A control's rectangle in the dialog's client area.
RECT PlaceOf(HWND dialog, int id) {
  RECT rect{};
  GetWindowRect(GetDlgItem(dialog, id), &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void MoveTo(HWND dialog, int id, const RECT& rect) {
  MoveWindow(GetDlgItem(dialog, id), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

// The pack versions field of the template is narrower than its text: the eight versions
// of a pack, " 08 10 12 43 46 49 51 53", take 24 characters of the 6-pixel font and would
// wrap, hiding the last one. Widen it to the left up to its label, keeping its right edge.
void WidenVersionsField(HWND dialog) {
  RECT field = PlaceOf(dialog, IDC_PACK_VERSIONS);
  const int left = PlaceOf(dialog, IDC_VERSIONS_LABEL).right + 2;
  if (left < field.left) {
    field.left = left;
    MoveTo(dialog, IDC_PACK_VERSIONS, field);
  }
}

// The auto-loop box is placed over the bottom of the counters' frame, and its top line
// (drawn half its font's height below its top, as group boxes are) runs through the last
// row of the PPH label and the rate field: every new rate wiped that piece of the line.
// End the two just above the line; their 8-pixel text keeps its room.
void KeepRateAboveAutoLoopLine(HWND dialog) {
  HWND box = GetDlgItem(dialog, IDC_AUTO_LOOP_FRAME);
  HDC surface = GetDC(box);
  const HGDIOBJ previous = SelectObject(surface, reinterpret_cast<HGDIOBJ>(SendMessageA(box, WM_GETFONT, 0, 0)));
  TEXTMETRICA metrics{};
  GetTextMetricsA(surface, &metrics);
  SelectObject(surface, previous);
  ReleaseDC(box, surface);
  const int line = PlaceOf(dialog, IDC_AUTO_LOOP_FRAME).top + metrics.tmHeight / 2 - 1;
  for (int id : {IDC_RATE_LABEL, IDC_RATE}) {
    RECT place = PlaceOf(dialog, id);
    if (place.bottom > line && line > place.top) {
      place.bottom = line;
      MoveTo(dialog, id, place);
    }
  }
}

HFONT MakeFixedPitchFont() {
  return CreateFontA(8, 6, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, OEM_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, FF_MODERN | FIXED_PITCH, "Terminal");
}

void SetUpDialog(HWND dialog) {
  FlasherApp& app = App();  // its catalogue loaded at start-up
  app.Pack.StartAt(app.Catalog);
  app.Dialog = dialog;

  for (const Placement& place : kPlacements)
    MoveWindow(GetDlgItem(dialog, place.id), place.x, place.y, place.width, place.height, TRUE);
  WidenVersionsField(dialog);
  KeepRateAboveAutoLoopLine(dialog);

  app.FixedFont = MakeFixedPitchFont();
  for (int id : kFixedPitchControls)
    SendDlgItemMessageA(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(app.FixedFont), TRUE);

  // The stepper's range: the upper limit in the low word.
  SendDlgItemMessageA(dialog, IDC_PACK_STEPPER, UDM_SETRANGE, 0, MAKELPARAM(kMaxPackNumber, kLowestPackNumber));

  FillPortBox(GetDlgItem(dialog, IDC_PORT_BOX), ListSerialPorts());

  app.Display.SetText(Field::Phones, "0");
  ShowPackChoice(app.Pack, app.Catalog, app.Display);
  ResetDisplay(app.Display);

  SetTimer(dialog, kClockTimer, kClockPeriodMs, nullptr);

  app.StripSurface = MakeStripSurface(dialog, app.LightStrip);
}

}  // namespace

HWND CreateFlasherDialog(HINSTANCE instance, HWND owner) {
  return CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_FLASHER), owner, FlasherDialogProc, 0);
}

INT_PTR CALLBACK FlasherDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  FlasherApp& app = App();
  switch (message) {
    case WM_INITDIALOG:
      SetUpDialog(dialog);
      return 1;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_BUTTON) {
        app.Station.StartOrAbort(StartWorker);
        StartLightsTimer(dialog);  // a press that starts nothing: the first tick stops it
      }
      return 1;
    case WM_TIMER:
      if (wParam == kClockTimer) ClockTick(app.Clock, app.Station.State(), app.Display);
      else if (wParam == kLightsTimer) LightsTimerTick(dialog, app);
      return 1;
    case WM_PAINT: {
      // The lights are drawn only when they change, so all of them here.
      PAINTSTRUCT paint;
      HDC target = BeginPaint(dialog, &paint);
      PaintLights(target, app.StripSurface, app.Lights);
      EndPaint(dialog, &paint);
      return 1;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->idFrom == IDC_PACK_STEPPER && header->code == UDN_DELTAPOS) {
        app.Pack.Step(app.Catalog, reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta);
        ShowPackChoice(app.Pack, app.Catalog, app.Display);
      }
      return DefWindowProcA(dialog, message, wParam, lParam);
    }
    case WM_CLOSE:
      DestroyWindow(dialog);
      return 1;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 1;
    default:
      return DefWindowProcA(dialog, message, wParam, lParam);
  }
}

}  // namespace velkano::ui
