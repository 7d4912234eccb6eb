#include "support/timed_port.h"

namespace velkano::test {

bool TimedPort::Open(const std::string& name, std::uint32_t baud, std::uint32_t readIntervalMs,
                     std::uint32_t readTotalMs) {
  if (std::string refused = RefusesOpen(); !refused.empty()) {
    lastError_ = std::move(refused);
    open_ = false;
    return false;
  }
  name_ = name;
  baud_ = baud;
  intervalMs_ = readIntervalMs;
  totalMs_ = readTotalMs;
  open_ = true;
  ++opens_;
  PurgeInput();
  return true;
}

bool TimedPort::Write(std::span<const std::uint8_t> bytes) {
  if (std::string refused = RefusesWrite(); !refused.empty()) {
    lastError_ = std::move(refused);
    return false;
  }
  writes_.emplace_back(bytes.begin(), bytes.end());
  Deliver(bytes);
  return true;
}

long TimedPort::Read(std::span<std::uint8_t> into) {
  ++readCalls_;
  if (onRead) onRead();
  if (std::string refused = RefusesRead(); !refused.empty()) {
    lastError_ = std::move(refused);
    return -1;
  }
  return static_cast<long>(
      incoming_.Read(into, nowUs_, intervalMs_, totalMs_, [this](std::uint64_t limitUs) { Pull(limitUs); }));
}

void TimedPort::PurgeInput() {
  Pull(nowUs_);
  incoming_.Purge(nowUs_);
}

}  // namespace velkano::test
