#pragma once
// Resource and control numbers of the desktop program (res/ui/velkano.rc). The display
// fields' controls are named in shared/display.h.

namespace velkano::ui {

inline constexpr int kIconResource = 101;
inline constexpr int kDialogResource = 102;
inline constexpr int kLightStripResource = 103;

inline constexpr int kProgressBar = 1003;
inline constexpr int kStartButton = 1007;
inline constexpr int kAutoLoopBox = 1044;
inline constexpr int kPackStepper = 1049;
inline constexpr int kPortBox = 1050;
inline constexpr int kVersionsLabel = 1040;

inline constexpr unsigned kClockTimer = 0;
inline constexpr unsigned kLightsTimer = 1;

}  // namespace velkano::ui
