#include "support/timed_input.h"

#include <algorithm>

namespace velkano::test {

std::size_t TimedInput::Read(std::span<std::uint8_t> into, std::uint64_t& nowUs, std::uint32_t intervalMs,
                             std::uint32_t totalMs, const Pull& pull) {
  const std::uint64_t deadline = nowUs + std::uint64_t{totalMs} * 1000;
  std::size_t got = 0;
  std::uint64_t lastByteUs = 0;
  while (got < into.size()) {
    const std::uint64_t limit =
        got > 0 ? std::min(deadline, lastByteUs + std::uint64_t{intervalMs} * 1000) : deadline;
    if (pull) pull(limit);
    if (queue_.empty() || queue_.front().atUs > limit) {
      nowUs = std::max(nowUs, limit);
      return got;
    }
    nowUs = std::max(nowUs, queue_.front().atUs);
    into[got++] = queue_.front().byte;
    queue_.pop_front();
    lastByteUs = nowUs;
  }
  return got;
}

void TimedInput::Purge(std::uint64_t nowUs) {
  while (!queue_.empty() && queue_.front().atUs <= nowUs) queue_.pop_front();
}

}  // namespace velkano::test
