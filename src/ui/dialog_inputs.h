#pragma once
// What the run reads from the dialog: the port box, the pack the arrows chose and the
// "Auto-Loop Mode" box. The boxes are read from the worker by messages to the controls,
// answered by the user interface thread.
#include <windows.h>

#include "run/operator_inputs.h"
#include "record/phone_log.h"
#include "run/pack_choice.h"

namespace velkano::ui {

class DialogInputs final : public OperatorInputs {
 public:
  DialogInputs(const HWND& dialog, const PackChoice& pack) : dialog_(dialog), pack_(pack) {}

  std::string PortName() override;  // the port box's choice, "COM1" to "COM4" by index 0 to 3
  int PackNumber() override { return pack_.Pack(); }
  // The box is checked, and no record was lost: a run whose log cannot be written goes
  // to no further phone.
  bool AutoLoop() override;

  // velkano.exe --log FILE: the log whose failure ends the auto-loop. Set before the first run.
  void StopWhenLogFails(const PhoneLog* log) { log_ = log; }

 private:
  const HWND& dialog_;
  const PackChoice& pack_;
  const PhoneLog* log_ = nullptr;
};

}  // namespace velkano::ui
