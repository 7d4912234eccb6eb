#pragma once
// A serial port double in virtual time. Reads follow the COM port rules (count reached,
// interval after a byte, total since the read's start) against bytes scheduled to arrive
// at given virtual times; time only moves inside reads, so a test of a 1000 s wait takes
// microseconds. A peer callback sees every write and may schedule the answer.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/port.h"
#include "support/timed_input.h"

namespace velkano::test {

class VirtualPort : public Port {
 public:
  using Peer = std::function<void(VirtualPort& port, std::span<const std::uint8_t> written)>;

  bool Open(const std::string& name, std::uint32_t baud, std::uint32_t readIntervalMs,
            std::uint32_t readTotalMs) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  bool Write(std::span<const std::uint8_t> bytes) override;
  long Read(std::span<std::uint8_t> into) override;
  void PurgeInput() override;
  std::uint64_t NowMs() override { return nowUs_ / 1000; }
  std::string LastError() const override { return lastError_; }

  // Bytes that arrive delayMs from now, back to back (gapMs between bytes).
  void Arrive(std::vector<std::uint8_t> bytes, std::uint64_t delayMs = 0, std::uint64_t gapMs = 0);
  void SetPeer(Peer peer) { peer_ = std::move(peer); }

  // Test knobs.
  bool failOpen = false;
  bool failWrite = false;
  bool failRead = false;
  std::function<void()> onRead;  // called at the start of every read (e.g. to request an abort)

  // What happened.
  std::uint64_t now() const { return nowUs_ / 1000; }
  const std::vector<std::vector<std::uint8_t>>& Writes() const { return writes_; }
  int ReadCalls() const { return readCalls_; }
  int Opens() const { return opens_; }
  std::uint32_t Baud() const { return baud_; }
  std::uint32_t TotalMs() const { return totalMs_; }
  std::string Name() const { return name_; }

 private:
  bool open_ = false;
  std::uint64_t nowUs_ = 0;
  std::uint32_t baud_ = 0, intervalMs_ = 0, totalMs_ = 0;
  std::string name_, lastError_;
  TimedInput incoming_;
  std::vector<std::vector<std::uint8_t>> writes_;
  Peer peer_;
  int readCalls_ = 0, opens_ = 0;
};

}  // namespace velkano::test
