#pragma once
// The flasher dialog as an observer of its station: each event of the run becomes the
// dialog's texts, progress bar, button caption, message boxes and beeps, in the order the
// desktop program has always shown them. Platform-free: the controls are DialogWidgets.
#include <cstdint>

#include "shared/station_observer.h"
#include "ui/dialog_widgets.h"

namespace velkano {

class DialogView final : public StationObserver {
 public:
  explicit DialogView(DialogWidgets& widgets) : widgets_(widgets) {}

  void RunStarts() override;
  void PhoneBegins(int phone) override;
  void StepBegins(PhoneStep step) override;
  void PortOpened(std::uint32_t baud) override;
  void PortClosed() override;
  void PhoneIdentified(const PhoneIdentity& phone) override;
  void FlashIdRead(std::uint16_t flashId) override;
  void Progress(const UploadProgress& progress) override;
  void PhoneDone(PhoneResult result) override;
  void PhoneFinished(const PhoneOutcome& outcome) override;
  void StationEnds(const StationEnd& end) override;

 private:
  DialogWidgets& widgets_;
  std::uint32_t phones_ = 0;  // flashed or without an image, since start-up
};

// The status line's text for a step ("Erasing flash ...").
const char* StepStatus(PhoneStep step);

}  // namespace velkano
