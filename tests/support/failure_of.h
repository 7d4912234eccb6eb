#pragma once
// The code of the run failure an action raises.
#include <functional>
#include <utility>

#include "shared/failure.h"

namespace velkano::test {

using FailureCodeOf = decltype(std::declval<const RunFailure&>().code());

// The code, or 0 when the action ends without a run failure.
inline FailureCodeOf FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunFailure& failure) {
    return failure.code();
  }
  return FailureCodeOf{};
}

}  // namespace velkano::test
