#pragma once
// The pseudo-terminal with the phones of a PhoneLine behind it: what the PC writes on the
// terminal goes to the phone on the line, what the phone sends comes back when it is due.
// When the PC has closed the terminal, the exclusive mode it may have left set (a flasher
// killed before it could clear it) is cleared, so that anyone may open it again.
// Linux only.
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "sim/adapter_buffer.h"
#include "sim/pace_ledger.h"
#include "sim/phone_line.h"
#include "sim/wire_time.h"

namespace velkano::sim {

class PtyPhones {
 public:
  struct Options {
    bool pace = false;           // bytes take their wire time (11 bits at the line's speed), both ways
    std::uint32_t latencyMs = 0; // the phone's bytes pass an adapter with this latency timer
  };

  PtyPhones(PhoneLine& line, Options options)
      : line_(line), pace_(options.pace), toPc_(std::uint64_t{options.latencyMs} * 1000) {}
  ~PtyPhones() { HangUp(); }
  PtyPhones(const PtyPhones&) = delete;
  PtyPhones& operator=(const PtyPhones&) = delete;

  // Opens the terminal; false with a message on standard error.
  bool Create();
  const std::string& Path() const { return path_; }

  // Serves the line until the phones are done, the line hangs up or stop is set; the phone
  // on the line is switched on whenever switchOn is set (and it is cleared). Signals are
  // let in only while waiting, with waitMask.
  void Serve(const sigset_t& waitMask, const volatile sig_atomic_t& stop, volatile sig_atomic_t& switchOn);

  // Closes the line, as a phone pulled off the cable: the PC's next write fails.
  void HangUp();

  // Paced: each phone's replies against their due times, and the PC's turnarounds.
  const PaceLedger& Pacing() const { return pacing_; }

 private:
  bool Fail(const char* what);
  void LearnTimerLateness(std::uint64_t lateUs);
  void Feed(std::span<const std::uint8_t> bytes, std::uint64_t nowUs);
  void TakePhoneOutput(std::uint64_t nowUs);
  void SendDue(std::uint64_t nowUs);
  void WatchOpens();
  void CountOpensAndCloses();
  std::uint64_t NowUs() const;

  PhoneLine& line_;
  const bool pace_;
  int master_ = -1, slave_ = -1;
  int watch_ = -1;     // inotify on the terminal: others' opens and closes
  int othersOpen_ = 0; // the terminal's opens by others not yet closed
  std::string path_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  WireTime toPhoneWire_, toPcWire_;
  static constexpr std::uint64_t kMaxTimerLateUs = 500;
  std::uint64_t timerLateUs_ = 50;  // how late a timer wake-up has been coming, lately
  AdapterBuffer toPc_;              // the phone's bytes on their way to the PC
  PaceLedger pacing_;
};

}  // namespace velkano::sim
