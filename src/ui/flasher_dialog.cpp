#include "ui/flasher_dialog.h"

#include <commctrl.h>

#include "run/run_control.h"
#include "ui/catalog_argument.h"
#include "ui/control_ids.h"
#include "ui/flasher_app.h"
#include "ui/lights.h"
#include "ui/worker.h"

namespace velkano::ui {

namespace {

// Controls that the set-up moves to pixel places: id, x, y, width, height.
struct Placement {
  int id, x, y, width, height;
};
constexpr Placement kPlacements[] = {
    {1037, 12, 33, 50, 10},   {1016, 63, 33, 140, 10},  {1041, 6, 6, 204, 42},
    {1020, 174, 51, 16, 16},  {1049, 194, 51, 16, 16},  {1039, 12, 75, 55, 10},
    {1021, 68, 75, 135, 10},  {1022, 6, 70, 204, 31},   {1003, 14, 118, 188, 10},
    {1024, 216, 39, 120, 34}, {1052, 216, 64, 120, 37}, {1007, 216, 108, 120, 30},
    {1043, 0, 146, 353, 2},
};

// Labels and fields drawn in the fixed-pitch font.
constexpr int kFixedPitchControls[] = {1034, 1005, 1036, 1015, 1037, 1016, 1047, 1020, 1039, 1021,
                                       1040, 1023, 1042, 1025, 1045, 1026, 1019, 1009, 1033};

constexpr const char* kPortNames[] = {"COM1", "COM2", "COM3", "COM4"};

// The pack versions field of the template is narrower than its text: the eight versions
// of a pack, " 08 10 12 43 46 49 51 53", take 24 characters of the 6-pixel font and would
// wrap, hiding the last one. Widen it to the left up to its label, keeping its right edge.
void WidenVersionsField(HWND dialog) {
  HWND field = GetDlgItem(dialog, static_cast<int>(Field::PackVersions));
  RECT fieldRect, labelRect;
  GetWindowRect(field, &fieldRect);
  GetWindowRect(GetDlgItem(dialog, kVersionsLabel), &labelRect);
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
  app.Catalog.Load(CatalogToLoad());
  app.Catalog.Name = CatalogName();
  app.Dialog = dialog;

  for (const Placement& place : kPlacements)
    MoveWindow(GetDlgItem(dialog, place.id), place.x, place.y, place.width, place.height, TRUE);
  WidenVersionsField(dialog);

  app.FixedFont = MakeFixedPitchFont();
  for (int id : kFixedPitchControls)
    SendDlgItemMessageA(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(app.FixedFont), TRUE);

  SendDlgItemMessageA(dialog, kPackStepper, UDM_SETRANGE, 0, MAKELPARAM(32, 1));

  for (const char* name : kPortNames)
    SendDlgItemMessageA(dialog, kPortBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  SendDlgItemMessageA(dialog, kPortBox, CB_SETCURSEL, 0, 0);

  app.Display.SetText(Field::Phones, "0");
  app.Catalog.ShowSelectedPack(app.Display);
  ResetDisplay(app.Display);

  SetTimer(dialog, kClockTimer, 1000, nullptr);
  SetTimer(dialog, kLightsTimer, 10, nullptr);

  app.StripSurface = MakeStripSurface(dialog, app.LightStrip);
}

}  // namespace

HWND CreateFlasherDialog(HINSTANCE instance, HWND owner) {
  return CreateDialogParamA(instance, MAKEINTRESOURCEA(kDialogResource), owner, FlasherDialogProc, 0);
}

INT_PTR CALLBACK FlasherDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  FlasherApp& app = App();
  switch (message) {
    case WM_INITDIALOG:
      SetUpDialog(dialog);
      return 1;
    case WM_COMMAND:
      if (LOWORD(wParam) == kStartButton) StartOrAbort(app.Run, StartWorker);
      return 1;
    case WM_TIMER:
      if (wParam == kClockTimer) ClockTick(app.Clock, app.State, app.Display);
      else if (wParam == kLightsTimer) LightsTick(dialog, app.StripSurface, app.State);
      return 1;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->idFrom == kPackStepper && header->code == UDN_DELTAPOS) {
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
