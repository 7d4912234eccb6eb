#pragma once
// What the virtual-time port doubles share: the line settings given at Open, a clock that
// moves only inside reads, the bytes on their way to the PC read by the COM port rules
// (count reached, interval after a byte, total since the read's start), and a record of
// the writes and opens. A double says what the far end does with the writes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/port.h"
#include "support/timed_input.h"

namespace velkano::test {

class TimedPort : public Port {
 public:
  bool Open(const std::string& name, std::uint32_t baud, std::uint32_t readIntervalMs,
            std::uint32_t readTotalMs) override;
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  bool Write(std::span<const std::uint8_t> bytes) override;
  long Read(std::span<std::uint8_t> into) override;
  void PurgeInput() override;
  std::uint64_t NowMs() override { return nowUs_ / 1000; }
  std::uint64_t NowUs() override { return nowUs_; }
  std::uint64_t NowUs() const { return nowUs_; }
  std::string LastError() const override { return lastError_; }
  // Virtual time: a pause moves the clock.
  void Pause(std::uint32_t ms) override { nowUs_ += std::uint64_t{ms} * 1000; }

  std::function<void()> onRead;  // called at the start of every read (e.g. to request an abort)

  // What happened.
  const std::vector<std::vector<std::uint8_t>>& Writes() const { return writes_; }
  int ReadCalls() const { return readCalls_; }
  int Opens() const { return opens_; }
  std::uint32_t Baud() const { return baud_; }
  std::uint32_t TotalMs() const { return totalMs_; }
  std::string Name() const { return name_; }

 protected:
  // Why an open, write or read fails now ("" when it goes through).
  virtual std::string RefusesOpen() const { return {}; }
  virtual std::string RefusesWrite() const { return open_ ? "" : "the port is closed"; }
  virtual std::string RefusesRead() const { return open_ ? "" : "the port is closed"; }
  // The far end takes bytes the PC wrote.
  virtual void Deliver(std::span<const std::uint8_t> bytes) = 0;
  // The far end puts in place what it sends by limitUs.
  virtual void Pull(std::uint64_t limitUs) { (void)limitUs; }

  std::uint64_t nowUs_ = 0;
  std::uint32_t baud_ = 0;
  TimedInput incoming_;

 private:
  bool open_ = false;
  std::uint32_t intervalMs_ = 0, totalMs_ = 0;
  std::string name_, lastError_;
  std::vector<std::vector<std::uint8_t>> writes_;
  int readCalls_ = 0, opens_ = 0;
};

}  // namespace velkano::test
