#pragma once
// A display that records every update, for checking what the operator would have seen.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shared/station_observer.h"
#include "ui/dialog_view.h"
#include "ui/dialog_widgets.h"

namespace velkano::test {

// The dialog's controls recorded; as a station observer, the station's events through the
// dialog view onto them (what the desktop program would show).
class RecordingDisplay : public DialogWidgets {
 public:
  operator StationObserver&() { return view_; }

  struct Event {
    enum Kind { Text, Range, Pos, Redraw, Message, Beep } kind;
    Field field{};
    std::string text;   // text, or message text
    std::string title;  // message title
    int a = 0, b = 0;   // range (a, b) or position a
  };

  void SetText(Field field, std::string_view text) override;
  void SetProgressRange(int minimum, int maximum) override;
  void SetProgressPos(int position) override;
  void RedrawButton() override;
  void ShowMessage(std::string_view text, std::string_view title, BoxKind kind) override;
  void Beep() override;

  std::vector<Event> Events() const;
  // Every text written to field, in order.
  std::vector<std::string> Texts(Field field) const;
  std::string Current(Field field) const;  // last text written, "" if none
  std::vector<int> Positions() const;
  int RangeMax() const;
  int CurrentPos() const;
  std::vector<std::string> Messages() const;  // message texts, in order
  std::optional<Event> FirstMessage() const;   // the first box shown, if any
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::map<Field, std::string> current_;
  int rangeMax_ = 0, pos_ = 0;
  DialogView view_{*this};
};

}  // namespace velkano::test
