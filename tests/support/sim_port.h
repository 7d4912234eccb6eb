#pragma once
// A serial port double with simulated phones at the other end, in virtual time (see
// TimedPort). What the PC writes reaches the phone at the current virtual time at the
// speed given at Open; what the phone sends arrives as it falls due. Optionally each byte
// takes its wire time (11 bits at the line speed) in both directions, and what the phones
// send passes a USB adapter's buffer and latency timer. Phones follow one another on the
// line: when one has finished, the next is connected.
#include <cstdint>
#include <optional>
#include <string>

#include "sim/adapter_buffer.h"
#include "sim/phone_line.h"
#include "sim/wire_time.h"
#include "support/timed_port.h"

namespace velkano::test {

class SimPort : public TimedPort {
 public:
  // One phone.
  explicit SimPort(sim::PhoneConfig config);
  // phones phones (0: no end), phone n (from 1) made by configFor(n).
  SimPort(sim::PhoneLine::ConfigFor configFor, int phones);

  bool wireTime = false;  // bytes take 11 bits at the line speed, both directions
  // What the phones send reaches the PC through an adapter with this latency timer.
  void SlowAdapter(std::uint32_t latencyMs) { adapter_.emplace(std::uint64_t{latencyMs} * 1000); }

  // The phones.
  sim::PhoneLine& line() { return line_; }
  sim::Phone& phone() { return line_.Current(); }
  sim::Phone& phone(int number);  // from 1

 private:
  std::string RefusesOpen() const override { return hungUp_ ? "the line is hung up" : ""; }
  std::string RefusesWrite() const override { return Refuses(); }
  std::string RefusesRead() const override { return Refuses(); }
  std::string Refuses() const { return hungUp_ ? "the line is hung up" : IsOpen() ? "" : "the port is closed"; }
  void Deliver(std::span<const std::uint8_t> bytes) override;
  void Pull(std::uint64_t limitUs) override;  // phone output falling due by limitUs onto the line

  sim::PhoneLine line_;
  bool hungUp_ = false;
  sim::WireTime toPhone_, toPc_;
  std::optional<sim::AdapterBuffer> adapter_;
};

}  // namespace velkano::test
