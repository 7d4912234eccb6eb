#pragma once
// The main window: a fixed-size frame, centred on the desktop, holding the flasher dialog.
#include <windows.h>

namespace velkano::ui {

inline constexpr int kMainWidth = 348;
inline constexpr int kMainHeight = 192;

bool RegisterMainClass(HINSTANCE instance);
// Hidden until shown; nullptr when it cannot be made.
HWND CreateMainWindow(HINSTANCE instance);

// Top-left corner that centres the window on a desktop of this size.
POINT CentredPosition(int desktopWidth, int desktopHeight);

}  // namespace velkano::ui
