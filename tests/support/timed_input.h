#pragma once
// Bytes on their way to the PC, each with the virtual time (µs) it arrives, read by the
// rules of a COM port read: back with the full count, after the interval time-out
// following a byte, or after the total time-out since the read began.
#include <cstdint>
#include <deque>
#include <functional>
#include <span>

namespace velkano::test {

class TimedInput {
 public:
  // Called before bytes due by a time are looked for, so a peer can put them in place.
  using Pull = std::function<void(std::uint64_t limitUs)>;

  void Arrive(std::uint64_t atUs, std::uint8_t byte) { queue_.push_back({atUs, byte}); }
  // One read call starting at nowUs; nowUs moves to when it returns.
  std::size_t Read(std::span<std::uint8_t> into, std::uint64_t& nowUs, std::uint32_t intervalMs,
                   std::uint32_t totalMs, const Pull& pull = {});
  // Drops what has arrived by nowUs; later bytes are still on their way.
  void Purge(std::uint64_t nowUs);

  std::uint64_t LastAt() const { return queue_.empty() ? 0 : queue_.back().atUs; }

 private:
  struct Timed {
    std::uint64_t atUs;
    std::uint8_t byte;
  };
  std::deque<Timed> queue_;
};

}  // namespace velkano::test
