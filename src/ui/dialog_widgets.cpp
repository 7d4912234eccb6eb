#include "ui/dialog_widgets.h"

namespace velkano {

void ResetDisplay(DialogWidgets& display) {
  display.SetProgressPos(0);
  display.SetText(Field::Model, "");
  display.SetText(Field::Version, "");
  display.SetText(Field::Flash, "");
  display.SetText(Field::Status, kIdleStatus);
  display.SetText(Field::PortState, "CLOSED");
}

}  // namespace velkano
