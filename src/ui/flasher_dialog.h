#pragma once
// The flasher dialog (resource 102): its set-up and its dialog procedure.
#include <windows.h>

namespace velkano::ui {

// Makes the dialog as a hidden modeless child of owner; its set-up runs during the call.
// nullptr when it cannot be made.
HWND CreateFlasherDialog(HINSTANCE instance, HWND owner);

INT_PTR CALLBACK FlasherDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace velkano::ui
