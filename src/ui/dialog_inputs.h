#pragma once
// What the run reads from the dialog: the port box, the pack the arrows chose and the
// "Auto-Loop Mode" box. The boxes are read from the worker by messages to the controls,
// answered by the user interface thread.
#include <windows.h>

#include "run/operator_inputs.h"
#include "run/pack_choice.h"

namespace velkano::ui {

class DialogInputs final : public OperatorInputs {
 public:
  DialogInputs(const HWND& dialog, const PackChoice& pack) : dialog_(dialog), pack_(pack) {}

  std::string PortName() override;  // the port box's choice, "COM1" to "COM4" by index 0 to 3
  int PackNumber() override { return pack_.Pack(); }
  bool AutoLoop() override;

 private:
  const HWND& dialog_;
  const PackChoice& pack_;
};

}  // namespace velkano::ui
