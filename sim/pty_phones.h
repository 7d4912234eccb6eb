#pragma once
// The pseudo-terminal with the phones of a PhoneLine behind it: what the PC writes on the
// terminal goes to the phone on the line, what the phone sends comes back when it is due.
// Linux only.
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <span>
#include <string>

#include "sim/phone_line.h"
#include "sim/wire_time.h"

namespace velkano::sim {

class PtyPhones {
 public:
  // pace: bytes take their wire time (11 bits at the line's speed), both ways.
  PtyPhones(PhoneLine& line, bool pace) : line_(line), pace_(pace) {}
  ~PtyPhones() { HangUp(); }
  PtyPhones(const PtyPhones&) = delete;
  PtyPhones& operator=(const PtyPhones&) = delete;

  // Opens the terminal; false with a message on standard error.
  bool Create();
  const std::string& Path() const { return path_; }

  // Serves the line until the phones are done, the line hangs up or stop is set. Signals
  // are let in only while waiting, with waitMask.
  void Serve(const sigset_t& waitMask, const volatile sig_atomic_t& stop);

  // Closes the line, as a phone pulled off the cable: the PC's next write fails.
  void HangUp();

 private:
  bool Fail(const char* what);
  void LearnTimerLateness(std::uint64_t lateUs);
  void Feed(std::span<const std::uint8_t> bytes, std::uint64_t nowUs);
  void TakePhoneOutput(std::uint64_t nowUs);
  void SendDue(std::uint64_t nowUs);
  std::uint64_t NowUs() const;

  struct Timed {
    std::uint64_t atUs;
    std::uint8_t byte;
  };
  PhoneLine& line_;
  const bool pace_;
  int master_ = -1, slave_ = -1;
  std::string path_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  WireTime toPhone_, toPc_;
  static constexpr std::uint64_t kMaxTimerLateUs = 500;
  std::uint64_t timerLateUs_ = 50;  // how late a timer wake-up has been coming, lately
  std::deque<Timed> outgoing_;
};

}  // namespace velkano::sim
