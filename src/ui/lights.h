#pragma once
// The receive and transmit lights in the dialog's bottom row, drawn from the light strip
// (bitmap 103: off, receive and transmit cells of 7 x 7 pixels).
#include <windows.h>

#include "shared/run_state.h"

namespace velkano::ui {

// An off-screen surface compatible with the dialog's, holding the strip; kept for good.
HDC MakeStripSurface(HWND dialog, HBITMAP strip);

// Every 10 ms: a light shows its colour once per activity flag the link set, else off.
void LightsTick(HWND dialog, HDC stripSurface, RunState& state);

}  // namespace velkano::ui
