#pragma once
// The phones of a run counted by their result, for the summary and the exit status.
#include "cli/options/exit_status.h"
#include "shared/phone_outcome.h"

namespace velkano::cli {

struct PhoneTally {
  unsigned flashed = 0, noPack = 0, failed = 0;
  int firstFailureCode = 0;  // of the first failed phone (a station that keeps going has more)

  void Add(const PhoneOutcome& outcome) {
    switch (outcome.result) {
      case PhoneResult::Flashed: ++flashed; break;
      case PhoneResult::NoPack: ++noPack; break;
      case PhoneResult::Failed:
        ++failed;
        if (firstFailureCode == 0) firstFailureCode = outcome.code;
        break;
    }
  }
  unsigned Total() const { return flashed + noPack + failed; }
  PhoneTally& operator+=(const PhoneTally& other) {
    flashed += other.flashed;
    noPack += other.noPack;
    failed += other.failed;
    if (firstFailureCode == 0) firstFailureCode = other.firstFailureCode;
    return *this;
  }
};

// runCode: what the run ended with (0, a failure code, 3). A failure wins, as the run
// stopped at the phone that failed; a run that ended normally (one that kept going past
// failed phones included) has its first failed phone's code, else 4 when any phone got no
// image, else 0.
inline int FlashExitStatus(int runCode, const PhoneTally& tally) {
  if (runCode != 0) return runCode;
  if (tally.firstFailureCode != 0) return tally.firstFailureCode;  // a station that kept going
  if (tally.noPack > 0) return kSomeWithoutImage;
  return kAllFlashed;
}

}  // namespace velkano::cli
