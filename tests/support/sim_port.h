#pragma once
// A serial port double with simulated phones at the other end, in virtual time (as
// VirtualPort: time only moves inside reads, and reads follow the COM port rules: count
// reached, interval after a byte, total since the read's start). What the PC writes
// reaches the phone at the current virtual time at the speed given at Open; what the
// phone sends arrives as it falls due. Optionally each byte takes its wire time (11 bits
// at the line speed) in both directions. Phones follow one another on the line: when one
// has finished, the next is connected.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/port.h"
#include "support/timed_input.h"
#include "sim/phone_line.h"
#include "sim/wire_time.h"

namespace velkano::test {

class SimPort : public Port {
 public:
  // One phone.
  explicit SimPort(sim::PhoneConfig config);
  // phones phones (0: no end), phone n (from 1) made by configFor(n).
  SimPort(sim::PhoneLine::ConfigFor configFor, int phones);

  bool Open(const std::string& name, std::uint32_t baud, std::uint32_t readIntervalMs,
            std::uint32_t readTotalMs) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  bool Write(std::span<const std::uint8_t> bytes) override;
  long Read(std::span<std::uint8_t> into) override;
  void PurgeInput() override;
  std::uint64_t NowMs() override { return nowUs_ / 1000; }
  std::string LastError() const override { return lastError_; }

  // Test knobs.
  bool wireTime = false;         // bytes take 11 bits at the line speed, both directions
  std::function<void()> onRead;  // called at the start of every read (e.g. to request an abort)

  // The phones.
  sim::PhoneLine& line() { return line_; }
  sim::Phone& phone() { return line_.Current(); }
  sim::Phone& phone(int number);  // from 1

  // What happened.
  std::uint64_t NowUs() const { return nowUs_; }
  const std::vector<std::vector<std::uint8_t>>& Writes() const { return writes_; }
  int Opens() const { return opens_; }
  std::uint32_t Baud() const { return baud_; }

 private:
  void Pull(std::uint64_t limitUs);  // phone output falling due by limitUs onto the line

  sim::PhoneLine line_;
  bool open_ = false;
  bool hungUp_ = false;
  std::uint64_t nowUs_ = 0;
  sim::WireTime toPhone_, toPc_;
  std::uint32_t baud_ = 0, intervalMs_ = 0, totalMs_ = 0;
  std::string lastError_;
  TimedInput incoming_;
  std::vector<std::vector<std::uint8_t>> writes_;
  int opens_ = 0;
};

}  // namespace velkano::test
