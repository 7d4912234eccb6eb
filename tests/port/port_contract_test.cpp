// The Port contract, one suite for both back ends: the termios port over a pseudo-terminal
// (Linux), the Win32 port over a COM port wired to one (Wine). Time limits are safety nets
// against hangs, wide enough for a busy machine; the figures printed are the measurements.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <thread>

#include "line_peer.h"
#include "link/port.h"
#include "link/serial_link.h"
#include "platform/port_write_limits.h"
#include "shared/failure.h"
#include "support/failure_of.h"
#include "support/recording_display.h"

namespace velkano {
namespace {

using test::Bytes;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class PortContract : public ::testing::Test {
 protected:
  void SetUp() override {
    peer = test::MakeLinePeer();
    if (!peer) GTEST_SKIP() << "needs the far end from wine_com_peer.py";
    step = peer->ClockStepMs();
  }
  void OpenWith(std::uint32_t intervalMs, std::uint32_t totalMs, std::uint32_t baud = 115200) {
    ASSERT_TRUE(port->Open(peer->PortName(), baud, intervalMs, totalMs)) << peer->PortName() << ": " << port->LastError();
  }
  // One read of up to count bytes, timed.
  Bytes TimedRead(std::size_t count, double& ms) {
    Bytes into(count);
    const auto start = Clock::now();
    const long got = port->Read(into);
    ms = MsSince(start);
    EXPECT_GE(got, 0) << port->LastError();
    into.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return into;
  }

  std::unique_ptr<test::LinePeer> peer;
  std::unique_ptr<Port> port = MakeSystemPort();
  double step = 1;
};

// Each case is opened with time-outs far enough apart that the end of the read shows which
// rule ended it.
TEST_F(PortContract, ReadEndsOnCountIntervalOrTotal) {
  double ms = 0;

  // The full count: back at once, not after an interval.
  OpenWith(500, 2000);
  peer->Send({1, 2, 3, 4});
  EXPECT_EQ(TimedRead(4, ms), (Bytes{1, 2, 3, 4}));
  EXPECT_LT(ms, 400);
  std::printf("[ figures  ] count reached: %.2f ms\n", ms);

  // A burst shorter than asked for: back one interval after it, long before the total.
  OpenWith(20, 1000);
  peer->Send({5, 6, 7});
  EXPECT_EQ(TimedRead(10, ms), (Bytes{5, 6, 7}));
  EXPECT_GE(ms, 20 - step);
  EXPECT_LT(ms, 500);
  std::printf("[ figures  ] interval (20 ms asked), burst already there: %.2f ms\n", ms);

  // The first byte comes late: the interval counts from it, not from the start.
  peer->Send({8, 9}, 40);
  EXPECT_EQ(TimedRead(10, ms), (Bytes{8, 9}));
  EXPECT_GE(ms, 60 - step);
  EXPECT_LT(ms, 500);
  std::printf("[ figures  ] interval (20 ms asked) after a byte at 40 ms: %.2f ms\n", ms);

  // Silence: the total time-out.
  OpenWith(20, 100);
  EXPECT_TRUE(TimedRead(10, ms).empty());
  EXPECT_GE(ms, 100 - step);
  EXPECT_LT(ms, 400);
  std::printf("[ figures  ] total (100 ms asked), silence: %.2f ms\n", ms);
}

// A byte every 5 ms never leaves an interval gap; only the total ends the read.
TEST_F(PortContract, TotalTimeOutHoldsWhileBytesTrickleIn) {
  struct Case {
    std::uint32_t intervalMs, totalMs;
    std::size_t bytes;
    double belowMs;
  };
  const Case cases[] = {{20, 100, 100, 350}, {50, 150, 200, 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.totalMs);
    peer->Renew();
    OpenWith(c.intervalMs, c.totalMs);
    peer->Send(Bytes(c.bytes, 0x55), 0, 5);
    double ms = 0;
    const Bytes got = TimedRead(1000, ms);
    EXPECT_FALSE(got.empty());
    EXPECT_LT(ms, c.belowMs);
    std::printf("[ figures  ] total (%u ms asked) during a trickle: %.2f ms, %zu bytes\n", c.totalMs, ms,
                got.size());
    port->Close();
  }
}

TEST_F(PortContract, PurgeInputDropsPendingBytesOnly) {
  OpenWith(20, 100);
  peer->Send({1, 2, 3, 4, 5});
  Pause(30);
  port->PurgeInput();
  double ms = 0;
  EXPECT_TRUE(TimedRead(10, ms).empty());

  // Output handed over just before a purge still goes out (the ack before a command).
  ASSERT_TRUE(port->Write(Bytes{0x06}));
  port->PurgeInput();
  ASSERT_TRUE(port->Write(Bytes{0xFF, 0xFF, 0xFF, 0x01, 0x04, 0xFA}));
  EXPECT_EQ(peer->Receive(7, 1000), (Bytes{0x06, 0xFF, 0xFF, 0xFF, 0x01, 0x04, 0xFA}));

  peer->Send({6, 7});
  EXPECT_EQ(TimedRead(2, ms), (Bytes{6, 7}));
}

TEST_F(PortContract, EveryByteValuePassesUnchangedBothWays) {
  OpenWith(20, 1000);
  Bytes all(256);
  std::iota(all.begin(), all.end(), 0);  // CR, LF, XON, XOFF, ^C, ^D, DEL and 0xFF among them
  peer->Send(all);
  Bytes got;
  while (got.size() < all.size()) {
    Bytes chunk(all.size() - got.size());
    const long n = port->Read(chunk);
    ASSERT_GT(n, 0) << port->LastError();
    got.insert(got.end(), chunk.begin(), chunk.begin() + n);
  }
  EXPECT_EQ(got, all);

  // Far more than the line buffers hold: Write waits out full queues and partial writes.
  Bytes big(256 * 1024);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  peer->StartReceive(big.size(), 20000);
  EXPECT_TRUE(port->Write(big)) << port->LastError();
  EXPECT_EQ(peer->Collected(), big);
}

TEST_F(PortContract, HeldPortCannotBeOpenedAgain) {
  if (!peer->RefusesASecondOpen()) GTEST_SKIP() << "this system lets a held port be opened again";
  OpenWith(20, 100);
  auto second = MakeSystemPort();
  EXPECT_FALSE(second->Open(peer->PortName(), 115200, 20, 100));
  EXPECT_FALSE(second->IsOpen());
  EXPECT_FALSE(second->LastError().empty());
  std::printf("[ figures  ] opening a held port: \"%s\"\n", second->LastError().c_str());

  port->Close();
  EXPECT_TRUE(second->Open(peer->PortName(), 115200, 20, 100)) << second->LastError();
  EXPECT_EQ(second->LastError(), "") << "the failed open's reason outlived it";
}

TEST_F(PortContract, CloseDeliversWrittenBytesAndReopenStartsClean) {
  OpenWith(20, 100);
  ASSERT_TRUE(port->Write(Bytes{0x06}));
  peer->Send({0xAA, 0xBB});  // left unread by this open
  Pause(30);
  port->Close();
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(peer->Receive(1, 1000), Bytes{0x06});

  OpenWith(20, 100, 28800);
  Bytes into(10);
  EXPECT_EQ(port->Read(into), 0) << "bytes from before the open must be gone";
}

TEST_F(PortContract, MissingPortFailsWithTheSystemsReason) {
  EXPECT_FALSE(port->Open(peer->MissingPortName(), 115200, 20, 100));
  EXPECT_FALSE(port->IsOpen());
  EXPECT_FALSE(port->LastError().empty());
  EXPECT_EQ(port->LastFault(), PortFault::NoSuchDevice);
  std::printf("[ figures  ] opening a missing port: \"%s\"\n", port->LastError().c_str());
  Bytes into(1);
  EXPECT_EQ(port->Read(into), -1);
  EXPECT_FALSE(port->Write(into));

  // The failure is the failed open's only: a good open after it starts without a reason.
  OpenWith(20, 100);
  EXPECT_EQ(port->LastError(), "");
  EXPECT_EQ(port->LastFault(), PortFault::Other);
}

TEST_F(PortContract, IdleReadLoopSleeps) {
  OpenWith(20, 30);
  const double cpu0 = peer->CpuMs();
  const auto start = Clock::now();
  Bytes into(1024);
  int reads = 0;
  while (MsSince(start) < 1000) {
    ASSERT_EQ(port->Read(into), 0);
    ++reads;
  }
  const double wallMs = MsSince(start);
  const double cpuMs = peer->CpuMs() - cpu0;
  std::printf("[ figures  ] idle reads: %d in %.0f ms (%.2f ms each, 30 asked), CPU %.1f ms (%.2f%%)\n",
              reads, wallMs, wallMs / reads, cpuMs, 100 * cpuMs / wallMs);
  EXPECT_LT(cpuMs, wallMs * 0.25) << "an idle read must sleep, not spin";
}

// Passes everything to the port under test and says when a write has reached it, so that
// the operator's abort can come while the write waits on the line.
class WriteWatchingPort final : public Port {
 public:
  explicit WriteWatchingPort(Port& port) : port_(port) {}
  bool Open(const std::string& name, std::uint32_t baud, std::uint32_t intervalMs, std::uint32_t totalMs) override {
    return port_.Open(name, baud, intervalMs, totalMs);
  }
  void Close() override { port_.Close(); }
  bool IsOpen() const override { return port_.IsOpen(); }
  bool Write(std::span<const std::uint8_t> bytes) override {
    writing.store(true);
    return port_.Write(bytes);
  }
  void WatchAbort(const std::atomic<bool>* abortRequested) override { port_.WatchAbort(abortRequested); }
  long Read(std::span<std::uint8_t> into) override { return port_.Read(into); }
  void PurgeInput() override { port_.PurgeInput(); }
  std::uint64_t NowMs() override { return port_.NowMs(); }
  std::string LastError() const override { return port_.LastError(); }
  PortFault LastFault() const override { return port_.LastFault(); }

  std::atomic<bool> writing{false};

 private:
  Port& port_;
};

// A peer that never reads (a network serial bridge that stopped, a wedged adapter): the
// write that waits on it ends the run as a transmit error after the no-progress limit, or
// as a user break soon after the operator's abort; each with its own reason and none
// other, and the same port opens again cleanly after it.
TEST_F(PortContract, WriteToAPeerThatNeverReadsEnds) {
  struct Case {
    const char* name;
    int abortAfterMs;  // after the write reached the port; -1: nobody aborts
    FailureCode code;
    std::string reason;
  };
  const Case cases[] = {
      {"nobody aborts: the stall", -1, FailureCode::TransmitError, WriteStalledReason()},
      {"the operator aborts", 100, FailureCode::UserBreak, kWriteAbandonedReason},
      {"nobody aborts again", -1, FailureCode::TransmitError, WriteStalledReason()},
  };
  WriteWatchingPort watched(*port);
  test::RecordingDisplay display;
  RunState state;
  SerialLink link(watched, display, state);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer->Renew();
    state.AbortRequested.store(false);
    watched.writing.store(false);
    ASSERT_EQ(test::FailureOf([&] { link.OpenPort(peer->PortName(), kWorkBaud); }), 0) << link.LastError();
    EXPECT_EQ(link.LastError(), "") << "a reason from before this open";

    std::atomic<bool> aborted{false};
    Clock::time_point abortAt{};
    std::thread operatorThread;
    if (c.abortAfterMs >= 0)
      operatorThread = std::thread([&] {
        while (!watched.writing.load()) Pause(1);
        Pause(c.abortAfterMs);
        abortAt = Clock::now();
        aborted.store(true);
        state.AbortRequested.store(true);
      });
    const auto start = Clock::now();
    const int code = test::FailureOf([&] { link.WriteBytes(Bytes(1 << 20, 0x55)); });
    const auto end = Clock::now();
    if (operatorThread.joinable()) operatorThread.join();
    EXPECT_EQ(code, ExitCode(c.code));
    EXPECT_EQ(link.LastError(), c.reason);
    const double ms = std::chrono::duration<double, std::milli>(end - start).count();
    if (c.abortAfterMs < 0) {
      EXPECT_GE(ms, kWriteStallLimitMs - step);
      EXPECT_LT(ms, kWriteStallLimitMs + 1500.0);
      std::printf("[ figures  ] %s: write given up after %.0f ms, code %d\n", c.name, ms, code);
    } else {
      ASSERT_TRUE(aborted.load());
      const double afterAbortMs = std::chrono::duration<double, std::milli>(end - abortAt).count();
      EXPECT_LT(afterAbortMs, kWriteSliceMs + 300.0);
      std::printf("[ figures  ] %s: write ended %.1f ms after the abort, code %d\n", c.name, afterAbortMs, code);
    }

    // A reopen after the failure: no reason left over, and the line works.
    link.ClosePort();
    peer->Renew();
    state.AbortRequested.store(false);
    ASSERT_EQ(test::FailureOf([&] { link.OpenPort(peer->PortName(), kWorkBaud); }), 0) << link.LastError();
    EXPECT_EQ(link.LastError(), "");
    EXPECT_EQ(port->LastError(), "");
    link.SendAck();
    EXPECT_EQ(peer->Receive(1, 1000), Bytes{kAck});
    link.ClosePort();
  }
}

}  // namespace
}  // namespace velkano
