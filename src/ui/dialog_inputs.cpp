#include "ui/dialog_inputs.h"

#include "ui/control_ids.h"

namespace velkano::ui {

std::string DialogInputs::PortName() {
  const LRESULT index = SendDlgItemMessageA(dialog_, IDC_PORT_BOX, CB_GETCURSEL, 0, 0);
  std::string name = "COM1";
  if (index >= 0 && index <= 3) name[3] = static_cast<char>('1' + index);
  return name;
}

bool DialogInputs::AutoLoop() { return IsDlgButtonChecked(dialog_, IDC_AUTO_LOOP) == BST_CHECKED; }

}  // namespace velkano::ui
