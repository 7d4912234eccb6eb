#pragma once
// velkano-cli's exit statuses, and how a flash run's is decided.
#include "cli/output/phone_tally.h"

namespace velkano::cli {

inline constexpr int kAllFlashed = 0;
inline constexpr int kUsageError = 2;       // bad usage, or a log that cannot be opened
inline constexpr int kInternalError = 3;    // also a damaged catalogue or a log not written
inline constexpr int kSomeWithoutImage = 4;

// runCode: what the run ended with (0, a failure code, 3). A failure wins, as the run
// stopped at the phone that failed; a run that ended normally (one that kept going past
// failed phones included) has its first failed phone's code, else 4 when any phone got no
// image, else 0.
int FlashExitStatus(int runCode, const PhoneTally& tally);

}  // namespace velkano::cli
