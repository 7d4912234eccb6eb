#include "ui/main_window.h"

#include "ui/control_ids.h"

namespace velkano::ui {

namespace {
constexpr const char* kClassName = "Velkano";

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}
}  // namespace

bool RegisterMainClass(HINSTANCE instance) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_VELKANO));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1);
  windowClass.lpszClassName = kClassName;
  return RegisterClassA(&windowClass) != 0;
}

POINT CentredPosition(int desktopWidth, int desktopHeight) {
  return {(desktopWidth >> 1) - kMainWidth / 2, (desktopHeight >> 1) - kMainHeight / 2};
}

HWND CreateMainWindow(HINSTANCE instance) {
  RECT desktop{};
  GetWindowRect(GetDesktopWindow(), &desktop);
  const POINT place = CentredPosition(desktop.right - desktop.left, desktop.bottom - desktop.top);
  return CreateWindowExA(WS_EX_DLGMODALFRAME, kClassName, "Velkano",
                         WS_DLGFRAME | WS_SYSMENU | WS_MINIMIZEBOX, place.x, place.y, kMainWidth,
                         kMainHeight, nullptr, nullptr, instance, nullptr);
}

}  // namespace velkano::ui
