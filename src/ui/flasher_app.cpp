#include "ui/flasher_app.h"

#include "ui/unavailable_port.h"

namespace velkano::ui {

namespace {
std::unique_ptr<Port> SystemPortOrUnavailable() {
  std::unique_ptr<Port> port = MakeSystemPort();
  if (!port) port = std::make_unique<UnavailablePort>();
  return port;
}
}  // namespace

FlasherApp::FlasherApp()
    : Display(Dialog, MainWindow),
      Inputs(Dialog),
      SystemPort(SystemPortOrUnavailable()),
      Link(*SystemPort, Display, State),
      Run{Link, Display, Inputs, Catalog, State, CarriedBootPayloads()} {}

FlasherApp& App() {
  static FlasherApp* const app = new FlasherApp();  // deliberately never destroyed
  return *app;
}

}  // namespace velkano::ui
