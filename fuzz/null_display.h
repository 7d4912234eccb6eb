#pragma once
// Dialog controls that show nothing: the fuzz targets look at what the code does, not at texts.
#include "ui/dialog_widgets.h"

namespace velkano::fuzz {

class NullDisplay final : public DialogWidgets {
 public:
  void SetText(Field, std::string_view) override {}
  void SetProgressRange(int, int) override {}
  void SetProgressPos(int) override {}
  void RedrawButton() override {}
  void ShowMessage(std::string_view, std::string_view, BoxKind) override {}
  void Beep() override {}
};

}  // namespace velkano::fuzz
