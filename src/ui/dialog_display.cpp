#include "ui/dialog_display.h"

#include <commctrl.h>

#include <string>

#include "ui/control_ids.h"

namespace velkano::ui {

void DialogDisplay::SetText(Field field, std::string_view text) {
  const std::string terminated(text);
  SetWindowTextA(GetDlgItem(dialog_, static_cast<int>(field)), terminated.c_str());
}

void DialogDisplay::SetProgressRange(int minimum, int maximum) {
  SendDlgItemMessageA(dialog_, kProgressBar, PBM_SETRANGE32, static_cast<WPARAM>(minimum),
                      static_cast<LPARAM>(maximum));
}

void DialogDisplay::SetProgressPos(int position) {
  SendDlgItemMessageA(dialog_, kProgressBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void DialogDisplay::RedrawButton() {
  InvalidateRect(GetDlgItem(dialog_, kStartButton), nullptr, TRUE);
}

void DialogDisplay::ShowMessage(std::string_view text, std::string_view title, BoxKind kind) {
  const std::string body(text), caption(title);
  const UINT icon = kind == BoxKind::Error ? MB_ICONERROR : 0;
  MessageBoxA(owner_, body.c_str(), caption.c_str(), MB_OK | icon);
}

void DialogDisplay::Beep() { MessageBeep(MB_OK); }

}  // namespace velkano::ui
