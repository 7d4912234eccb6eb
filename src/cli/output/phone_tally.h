#pragma once
// The phones of a run counted by their result, for the summary and the exit status.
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

}  // namespace velkano::cli
