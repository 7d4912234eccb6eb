#pragma once
// A serial port double in virtual time, with bytes scheduled to arrive at given virtual
// times; time only moves inside reads, so a test of a 1000 s wait takes microseconds. A
// peer callback sees every write and may schedule the answer.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/timed_port.h"

namespace velkano::test {

class VirtualPort : public TimedPort {
 public:
  using Peer = std::function<void(VirtualPort& port, std::span<const std::uint8_t> written)>;

  // Bytes that arrive delayMs from now, back to back (gapMs between bytes).
  void Arrive(std::vector<std::uint8_t> bytes, std::uint64_t delayMs = 0, std::uint64_t gapMs = 0);
  void SetPeer(Peer peer) { peer_ = std::move(peer); }

  // Test knobs.
  bool failOpen = false;
  bool failWrite = false;
  bool failRead = false;

  std::uint64_t now() const { return NowUs() / 1000; }

 private:
  std::string RefusesOpen() const override { return failOpen ? "Device or resource busy" : ""; }
  std::string RefusesWrite() const override { return !IsOpen() || failWrite ? "write failed" : ""; }
  std::string RefusesRead() const override { return !IsOpen() || failRead ? "read failed" : ""; }
  void Deliver(std::span<const std::uint8_t> bytes) override {
    if (peer_) peer_(*this, bytes);
  }

  Peer peer_;
};

}  // namespace velkano::test
