#include "ui/flasher_dialog.h"

#include <commctrl.h>

#include "run/run_control.h"
#include "ui/control_ids.h"
#include "ui/flasher_app.h"
#include "ui/lights.h"
#include "ui/worker.h"

namespace velkano::ui {

namespace {

constexpr UINT_PTR kClockTimer = 0;
constexpr UINT kClockPeriodMs = 1000;
constexpr UINT_PTR kLightsTimer = 1;
constexpr UINT kLightsPeriodMs = 10;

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

constexpr const char* kPortNames[] = {"COM1", "COM2", "COM3", "COM4"};

// The pack versions field of the template is narrower than its text: the eight versions
// of a pack, " 08 10 12 43 46 49 51 53", take 24 characters of the 6-pixel font and would
// wrap, hiding the last one. Widen it to the left up to its label, keeping its right edge.
void WidenVersionsField(HWND dialog) {
  HWND field = GetDlgItem(dialog, IDC_PACK_VERSIONS);
  RECT fieldRect, labelRect;
  GetWindowRect(field, &fieldRect);
  GetWindowRect(GetDlgItem(dialog, IDC_VERSIONS_LABEL), &labelRect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&fieldRect), 2);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&labelRect), 2);
  const int left = labelRect.right + 2;
  if (left < fieldRect.left)
    MoveWindow(field, left, fieldRect.top, fieldRect.right - left, fieldRect.bottom - fieldRect.top, TRUE);
}

HFONT MakeFixedPitchFont() {
  return CreateFontA(8, 6, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, OEM_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, FF_MODERN | FIXED_PITCH, "Terminal");
}

void SetUpDialog(HWND dialog) {
  FlasherApp& app = App();
  LoadCatalog(app.Catalog);
  app.Dialog = dialog;

  for (const Placement& place : kPlacements)
    MoveWindow(GetDlgItem(dialog, place.id), place.x, place.y, place.width, place.height, TRUE);
  WidenVersionsField(dialog);

  app.FixedFont = MakeFixedPitchFont();
  for (int id : kFixedPitchControls)
    SendDlgItemMessageA(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(app.FixedFont), TRUE);

  SendDlgItemMessageA(dialog, IDC_PACK_STEPPER, UDM_SETRANGE, 0, MAKELPARAM(32, 1));

  for (const char* name : kPortNames)
    SendDlgItemMessageA(dialog, IDC_PORT_BOX, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  SendDlgItemMessageA(dialog, IDC_PORT_BOX, CB_SETCURSEL, 0, 0);

  app.Display.SetText(Field::Phones, "0");
  app.Catalog.ShowSelectedPack(app.Display);
  ResetDisplay(app.Display);

  SetTimer(dialog, kClockTimer, kClockPeriodMs, nullptr);
  SetTimer(dialog, kLightsTimer, kLightsPeriodMs, nullptr);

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
      if (LOWORD(wParam) == IDC_BUTTON) StartOrAbort(app.Run, StartWorker);
      return 1;
    case WM_TIMER:
      if (wParam == kClockTimer) ClockTick(app.Clock, app.State, app.Display);
      else if (wParam == kLightsTimer) LightsTick(dialog, app.StripSurface, app.State);
      return 1;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->idFrom == IDC_PACK_STEPPER && header->code == UDN_DELTAPOS) {
        app.Catalog.StepSelection(reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta);
        app.Catalog.ShowSelectedPack(app.Display);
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
