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
  const std::uint64_t deadline = now_ + totalMs_;
  std::size_t got = 0;
  std::uint64_t lastByte = 0;
  while (got < into.size()) {
    const std::uint64_t limit = got > 0 ? std::min(deadline, lastByte + intervalMs_) : deadline;
    if (incoming_.empty() || incoming_.front().at > limit) {
      now_ = std::max(now_, limit);
      return static_cast<long>(got);
    }
    now_ = std::max(now_, incoming_.front().at);
    into[got++] = incoming_.front().byte;
    incoming_.pop_front();
    lastByte = now_;
  }
  return static_cast<long>(got);
}

void VirtualPort::PurgeInput() {
  while (!incoming_.empty() && incoming_.front().at <= now_) incoming_.pop_front();
}

void VirtualPort::Arrive(std::vector<std::uint8_t> bytes, std::uint64_t delayMs, std::uint64_t gapMs) {
  std::uint64_t at = now_ + delayMs;
  if (!incoming_.empty()) at = std::max(at, incoming_.back().at);
  for (std::uint8_t b : bytes) {
    incoming_.push_back({at, b});
    at += gapMs;
  }
}

std::vector<std::uint8_t> VirtualPort::AllWritten() const {
  std::vector<std::uint8_t> all;
  for (const auto& w : writes_) all.insert(all.end(), w.begin(), w.end());
  return all;
}

}  // namespace velkano::test
