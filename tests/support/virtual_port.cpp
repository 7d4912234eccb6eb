#include "support/virtual_port.h"

#include <algorithm>

namespace velkano::test {

bool VirtualPort::Open(const std::string& name, std::uint32_t baud, std::uint32_t readIntervalMs,
                       std::uint32_t readTotalMs) {
  if (failOpen) {
    lastError_ = "Device or resource busy";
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

void VirtualPort::Close() { open_ = false; }

bool VirtualPort::Write(std::span<const std::uint8_t> bytes) {
  if (!open_ || failWrite) {
    lastError_ = "write failed";
    return false;
  }
  writes_.emplace_back(bytes.begin(), bytes.end());
  if (peer_) peer_(*this, bytes);
  return true;
}

long VirtualPort::Read(std::span<std::uint8_t> into) {
  ++readCalls_;
  if (onRead) onRead();
  if (!open_ || failRead) {
    lastError_ = "read failed";
    return -1;
  }
  return static_cast<long>(incoming_.Read(into, nowUs_, intervalMs_, totalMs_));
}

void VirtualPort::PurgeInput() { incoming_.Purge(nowUs_); }

void VirtualPort::Arrive(std::vector<std::uint8_t> bytes, std::uint64_t delayMs, std::uint64_t gapMs) {
  std::uint64_t atUs = std::max(nowUs_ + delayMs * 1000, incoming_.LastAt());
  for (std::uint8_t b : bytes) {
    incoming_.Arrive(atUs, b);
    atUs += gapMs * 1000;
  }
}

}  // namespace velkano::test
