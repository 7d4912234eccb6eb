// The contract suite's far end on POSIX: a pseudo-terminal's master, a new one for each
// case that needs a clean line.
#include <time.h>

#include <memory>
#include <thread>

#include "line_peer.h"
#include "pty_peer.h"

namespace velkano::test {

namespace {

class PtyLinePeer final : public LinePeer {
 public:
  ~PtyLinePeer() override { JoinCollector(); }

  std::string PortName() const override { return pty_->SlavePath(); }
  std::string MissingPortName() const override { return "/dev/velkano-no-such-port"; }

  void Send(const Bytes& bytes, int delayMs, int gapMs) override {
    if (delayMs == 0 && gapMs == 0) return pty_->Send(bytes);
    pty_->SendLater(delayMs, bytes, gapMs);
  }
  Bytes Receive(std::size_t count, int timeoutMs) override { return pty_->Receive(count, timeoutMs); }
  void StartReceive(std::size_t count, int timeoutMs) override {
    JoinCollector();
    collector_ = std::thread([this, count, timeoutMs] { collected_ = pty_->Receive(count, timeoutMs); });
  }
  Bytes Collected() override {
    JoinCollector();
    return collected_;
  }
  void Renew() override {
    JoinCollector();
    pty_ = std::make_unique<PtyPeer>();
  }

  bool RefusesASecondOpen() const override { return true; }

  double CpuMs() override {
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6;
  }
  double ClockStepMs() const override { return 1; }

 private:
  void JoinCollector() {
    if (collector_.joinable()) collector_.join();
  }

  std::unique_ptr<PtyPeer> pty_ = std::make_unique<PtyPeer>();
  std::thread collector_;
  Bytes collected_;
};

}  // namespace

std::unique_ptr<LinePeer> MakeLinePeer() { return std::make_unique<PtyLinePeer>(); }

}  // namespace velkano::test
