#pragma once
// What a run shows the operator. The desktop program draws it on the dialog's controls,
// the command-line flasher prints it, tests record it. Every call returns only once the
// update has been taken (a message box: once the operator has closed it).
#include <string_view>

#include "shared/failure.h"
#include "shared/phone_outcome.h"

namespace velkano {

// What is shown to the operator, field by field. Each front end places them its own way.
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

class Display {
 public:
  virtual ~Display() = default;
  virtual void SetText(Field field, std::string_view text) = 0;
  virtual void SetProgressRange(int minimum, int maximum) = 0;
  virtual void SetProgressPos(int position) = 0;
  virtual void RedrawButton() = 0;
  // Owned by the main window; returns when the operator has closed it.
  virtual void ShowMessage(std::string_view text, std::string_view title, BoxKind kind) = 0;
  virtual void Beep() = 0;
  // The failure routine's message. The desktop program shows the code's text alone; a
  // front end with room for it adds the failure's detail.
  virtual void ShowFailure(const RunFailure& failure) {
    ShowMessage(FailureMessage(failure.code()), "Error", BoxKind::Error);
  }
  // A caution for an operator reading along (the command line); the dialog shows none.
  virtual void Warn(std::string_view text) { (void)text; }
  // A phone's turn begins (numbered from 1 in the run), before its port is opened.
  virtual void PhoneBegins(int phone) { (void)phone; }
  // Once per phone, when it is done with: after its port is closed and, for a failed
  // phone, before the failure's message. The desktop program shows nothing for it.
  virtual void PhoneFinished(const PhoneOutcome& outcome) { (void)outcome; }
};

// The status line between stages and phones.
inline constexpr std::string_view kIdleStatus = "Ready";

// The idle look of the phone fields: progress 0, empty model, version and flash,
// status "Ready", port "CLOSED".
void ResetDisplay(Display& display);

}  // namespace velkano
