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

void DrawReceive(HDC target, HDC strip, bool on) {
  DrawLight(target, kReceiveLight, strip, on ? kReceiveCell : kOffCell);
}

void DrawTransmit(HDC target, HDC strip, bool on) {
  DrawLight(target, kTransmitLight, strip, on ? kTransmitCell : kOffCell);
}
}  // namespace

HDC MakeStripSurface(HWND dialog, HBITMAP strip) {
  HDC dialogSurface = GetDC(dialog);
  HDC surface = CreateCompatibleDC(dialogSurface);
  ReleaseDC(dialog, dialogSurface);
  SelectObject(surface, strip);
  return surface;
}

void LightsTick(HWND dialog, HDC stripSurface, RunState& state, LightsShown& shown) {
  // Read and clear in one step: a flag the link sets in between is kept for the next tick.
  const bool receive = state.RxSeen.exchange(false);
  const bool transmit = state.TxSeen.exchange(false);
  if (receive == shown.Receive && transmit == shown.Transmit) return;
  HDC target = GetDC(dialog);
  if (receive != shown.Receive) DrawReceive(target, stripSurface, receive);
  if (transmit != shown.Transmit) DrawTransmit(target, stripSurface, transmit);
  ReleaseDC(dialog, target);
  shown = {receive, transmit};
}

bool LightsNeedTicks(const RunState& state, const LightsShown& shown) {
  return state.RunActive.load() || shown.Receive || shown.Transmit;
}

void PaintLights(HDC target, HDC stripSurface, const LightsShown& shown) {
  DrawReceive(target, stripSurface, shown.Receive);
  DrawTransmit(target, stripSurface, shown.Transmit);
}

}  // namespace velkano::ui
