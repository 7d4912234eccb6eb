#pragma once
// What the run reads from the dialog: the port box and the "Auto-Loop Mode" box. Read
// from the worker by messages to the controls, answered by the user interface thread.
#include <windows.h>

#include "run/operator_inputs.h"

namespace velkano::ui {

class DialogInputs final : public OperatorInputs {
 public:
  explicit DialogInputs(const HWND& dialog) : dialog_(dialog) {}

  std::string PortName() override;  // the port box's choice, "COM1" to "COM4" by index 0 to 3
  bool AutoLoop() override;

 private:
  const HWND& dialog_;
};

}  // namespace velkano::ui
