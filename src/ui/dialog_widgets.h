#pragma once
// The flasher dialog's controls that show a station's run, as the dialog view writes them
// (ui/dialog_view.h): the desktop program draws them, tests record them. Every call returns
// only once the update has been taken (a message box: once the operator has closed it).
#include <string_view>

namespace velkano {

// What the dialog shows, control by control.
enum class Field {
  Status,         // status line
  PortState,      // "CLOSED" or the line speed
  Model,
  Version,
  Flash,
  Address,        // address readout
  Phones,
  Elapsed,
  Rate,           // phones per hour
  PackNumber,
  PackLanguages,
  PackVersions,
  Button,         // start/abort button caption
};

enum class BoxKind {
  Plain,   // OK button, no icon
  Error,   // OK button, error icon
};

class DialogWidgets {
 public:
  virtual ~DialogWidgets() = default;
  virtual void SetText(Field field, std::string_view text) = 0;
  virtual void SetProgressRange(int minimum, int maximum) = 0;
  virtual void SetProgressPos(int position) = 0;
  virtual void RedrawButton() = 0;
  // Owned by the main window; returns when the operator has closed it.
  virtual void ShowMessage(std::string_view text, std::string_view title, BoxKind kind) = 0;
  virtual void Beep() = 0;
};

// The status line between stages and phones.
inline constexpr std::string_view kIdleStatus = "Ready";
// The first words of a box that names an unexpected failure of the program.
inline constexpr std::string_view kInternalErrorMessage = "Internal error";

// The idle look of the phone fields: progress 0, empty model, version and flash,
// status "Ready", port "CLOSED".
void ResetDisplay(DialogWidgets& display);

}  // namespace velkano
