#include "ui/flasher_app.h"

#include "carried/carried_data.h"

namespace velkano::ui {

FlasherApp::FlasherApp()
    : Display(Dialog, MainWindow),
      Inputs(Dialog),
      SystemPort(MakeSystemPort()),
      Link(*SystemPort, Display, State),
      Run{Link, Display, Inputs, Catalog, State, CarriedBootPayloads()} {}

FlasherApp& App() {
  static FlasherApp* const app = new FlasherApp();  // deliberately never destroyed
  return *app;
}

}  // namespace velkano::ui
