#pragma once
// The flasher dialog's controls, drawn for the dialog view (ui/dialog_view.h). Called from
// the worker too: every text and progress change is a message sent to a control of the
// user interface thread, so it has been handled when the call returns.
#include <windows.h>

#include "ui/dialog_widgets.h"

namespace velkano::ui {

// The dialog control that shows a field.
int ControlOf(Field field);

class DialogDisplay final : public DialogWidgets {
 public:
  // The handles are read at each call: the windows are made after this object.
  DialogDisplay(const HWND& dialog, const HWND& owner) : dialog_(dialog), owner_(owner) {}

  void SetText(Field field, std::string_view text) override;
  void SetProgressRange(int minimum, int maximum) override;
  void SetProgressPos(int position) override;
  void RedrawButton() override;
  void ShowMessage(std::string_view text, std::string_view title, BoxKind kind) override;
  void Beep() override;

 private:
  const HWND& dialog_;
  const HWND& owner_;
};

}  // namespace velkano::ui
