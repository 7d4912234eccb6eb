#include "cli/options/exit_status.h"

namespace velkano::cli {

int FlashExitStatus(int runCode, const PhoneTally& tally) {
  if (runCode != 0) return runCode;
  if (tally.firstFailureCode != 0) return tally.firstFailureCode;  // a station that kept going
  if (tally.noPack > 0) return kSomeWithoutImage;
  return kAllFlashed;
}

}  // namespace velkano::cli
