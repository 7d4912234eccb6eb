#pragma once
// The run's display drawn on the flasher dialog's controls. Called from the worker too:
// every text and progress change is a message sent to a control of the user interface
// thread, so it has been handled when the call returns.
#include <windows.h>

#include "link/serial_link.h"
#include "record/phone_log.h"
#include "shared/display.h"

namespace velkano::ui {

// The dialog control that shows a field.
int ControlOf(Field field);

class DialogDisplay final : public Display {
 public:
  // The handles are read at each call: the windows are made after this object.
  DialogDisplay(const HWND& dialog, const HWND& owner) : dialog_(dialog), owner_(owner) {}

  void SetText(Field field, std::string_view text) override;
  void SetProgressRange(int minimum, int maximum) override;
  void SetProgressPos(int position) override;
  void RedrawButton() override;
  void ShowMessage(std::string_view text, std::string_view title, BoxKind kind) override;
  void Beep() override;
  // The phone's record to the log, when there is one: appended whole and on the disk
  // before the next phone; a record that cannot be written is told in an "Error" box.
  void PhoneFinished(const PhoneOutcome& outcome) override;

  // velkano.exe --log FILE: each phone's record goes to log, with the port link last
  // opened for it. Set before the first run.
  void KeepRecordsIn(PhoneLog* log, const SerialLink* link) {
    log_ = log;
    link_ = link;
  }

 private:
  const HWND& dialog_;
  const HWND& owner_;
  PhoneLog* log_ = nullptr;
  const SerialLink* link_ = nullptr;
};

}  // namespace velkano::ui
