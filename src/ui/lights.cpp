#include "ui/lights.h"

namespace velkano::ui {

namespace {
constexpr int kCell = 7;
constexpr int kOffCell = 0, kReceiveCell = 7, kTransmitCell = 14;  // x in the strip
constexpr POINT kReceiveLight{329, 150};
constexpr POINT kTransmitLight{329, 159};

void DrawLight(HDC target, POINT place, HDC strip, int cell) {
  BitBlt(target, place.x, place.y, kCell, kCell, strip, cell, 0, SRCCOPY);
}
}  // namespace

HDC MakeStripSurface(HWND dialog, HBITMAP strip) {
  HDC dialogSurface = GetDC(dialog);
  HDC surface = CreateCompatibleDC(dialogSurface);
  ReleaseDC(dialog, dialogSurface);
  SelectObject(surface, strip);
  return surface;
}

void LightsTick(HWND dialog, HDC stripSurface, RunState& state) {
  HDC target = GetDC(dialog);
  if (state.RxSeen.load()) {
    DrawLight(target, kReceiveLight, stripSurface, kReceiveCell);
    state.RxSeen.store(false);
  } else {
    DrawLight(target, kReceiveLight, stripSurface, kOffCell);
  }
  if (state.TxSeen.load()) {
    DrawLight(target, kTransmitLight, stripSurface, kTransmitCell);
    state.TxSeen.store(false);
  } else {
    DrawLight(target, kTransmitLight, stripSurface, kOffCell);
  }
  ReleaseDC(dialog, target);
}

}  // namespace velkano::ui
