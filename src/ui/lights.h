#pragma once
// The receive and transmit lights in the dialog's bottom row, drawn from the light strip
// (bitmap 103: off, receive and transmit cells of 7 x 7 pixels).
#include <windows.h>

#include "shared/run_state.h"

namespace velkano::ui {

// What each light shows now.
struct LightsShown {
  bool Receive = false;
  bool Transmit = false;
};

// An off-screen surface compatible with the dialog's, holding the strip; kept for good.
HDC MakeStripSurface(HWND dialog, HBITMAP strip);

// Every 10 ms: a light shows its colour once per activity flag the link set, else off.
// Only a light whose state changes is drawn; an idle dialog is not drawn on at all.
void LightsTick(HWND dialog, HDC stripSurface, RunState& state, LightsShown& shown);

// Whether the lights still need their ticks: while a run is going, or while a light is
// on (the next tick puts it out). Otherwise the timer stops, so that an idle program
// takes no CPU for them, and the next run starts it again.
bool LightsNeedTicks(const RunState& state, const LightsShown& shown);

// Both lights as they are shown, for the dialog's painting.
void PaintLights(HDC target, HDC stripSurface, const LightsShown& shown);

}  // namespace velkano::ui
