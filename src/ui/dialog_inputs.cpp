#include "ui/dialog_inputs.h"

#include "ui/control_ids.h"
#include "ui/port_box.h"

namespace velkano::ui {

std::string DialogInputs::PortName() { return ChosenPortName(GetDlgItem(dialog_, IDC_PORT_BOX)); }

bool DialogInputs::AutoLoop() {
  if (log_ != nullptr && log_->Failed()) return false;
  return IsDlgButtonChecked(dialog_, IDC_AUTO_LOOP) == BST_CHECKED;
}

}  // namespace velkano::ui
