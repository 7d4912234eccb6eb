#pragma once
// The code of the run failure an action raises.
#include <functional>

#include "shared/failure.h"

namespace velkano::test {

// The exit code of the failure, or 0 when the action ends without a run failure.
inline int FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunFailure& failure) {
    return ExitCode(failure.code());
  }
  return 0;
}

}  // namespace velkano::test
