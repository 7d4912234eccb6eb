// velkano.exe: one centred window holding the flasher dialog, until the window is closed.
#include <windows.h>
#include <commctrl.h>

#include "ui/catalog_argument.h"
#include "ui/control_ids.h"
#include "ui/flasher_app.h"
#include "ui/flasher_dialog.h"
#include "ui/main_window.h"
#include "ui/version_option.h"

using namespace velkano::ui;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  if (AsksForVersion(commandLine)) {
    ShowVersion();
    return 0;
  }
  // A catalogue file given as the argument is checked before any window opens.
  if (!TakeCatalogArgument()) ExitProcess(1);
  FlasherApp& app = App();
  app.Instance = GetModuleHandleA(nullptr);
  app.LightStrip = LoadBitmapA(app.Instance, MAKEINTRESOURCEA(IDB_LIGHT_STRIP));
  if (!RegisterMainClass(app.Instance)) ExitProcess(1);

  app.MainWindow = CreateMainWindow(app.Instance);
  if (app.MainWindow == nullptr) ExitProcess(1);
  InitCommonControls();
  if (CreateFlasherDialog(app.Instance, app.MainWindow) == nullptr) ExitProcess(1);

  ShowWindow(app.MainWindow, SW_SHOW);
  ShowWindow(app.Dialog, SW_SHOW);
  UpdateWindow(app.MainWindow);

  // No dialog-message processing: the dialog has no keyboard navigation of its own.
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  // Ends a worker that is still running, too; the system releases the port.
  ExitProcess(0);
}
