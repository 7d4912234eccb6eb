// The termios port over a real pseudo-terminal, the test playing the phone on the master.
// Time limits are safety nets against hangs; the figures printed are the measurements.
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <thread>

#include "link/port.h"
#include "platform/posix/posix_port.h"
#include "pty_peer.h"

namespace velkano {
namespace {

using Bytes = std::vector<std::uint8_t>;

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class PtyPort : public ::testing::Test {
 protected:
  void OpenWith(std::uint32_t intervalMs, std::uint32_t totalMs) {
    ASSERT_TRUE(port->Open(peer.SlavePath(), 115200, intervalMs, totalMs)) << port->LastError();
  }
  // One read of up to count bytes, timed.
  Bytes TimedRead(std::size_t count, double& ms) {
    Bytes into(count);
    const auto start = std::chrono::steady_clock::now();
    const long got = port->Read(into);
    ms = MsSince(start);
    EXPECT_GE(got, 0) << port->LastError();
    into.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return into;
  }

  test::PtyPeer peer;
  std::unique_ptr<Port> port = MakeSystemPort();
};

// Each case is opened with time-outs far enough apart that the end of the read shows which
// rule ended it.
TEST_F(PtyPort, ReadEndsOnCountIntervalOrTotal) {
  double ms = 0;

  // The full count: back at once, not after an interval.
  OpenWith(500, 2000);
  peer.Send({1, 2, 3, 4});
  EXPECT_EQ(TimedRead(4, ms), (Bytes{1, 2, 3, 4}));
  EXPECT_LT(ms, 400);
  std::printf("[ figures  ] count reached: %.2f ms\n", ms);

  // A burst shorter than asked for: back one interval after it, long before the total.
  OpenWith(20, 1000);
  peer.Send({5, 6, 7});
  EXPECT_EQ(TimedRead(10, ms), (Bytes{5, 6, 7}));
  EXPECT_GE(ms, 19);
  EXPECT_LT(ms, 500);
  std::printf("[ figures  ] interval (20 ms asked), burst already there: %.2f ms\n", ms);

  // The first byte comes late: the interval counts from it, not from the start.
  peer.SendLater(40, {8, 9});
  EXPECT_EQ(TimedRead(10, ms), (Bytes{8, 9}));
  EXPECT_GE(ms, 59);
  EXPECT_LT(ms, 500);
  std::printf("[ figures  ] interval (20 ms asked) after a byte at 40 ms: %.2f ms\n", ms);

  // Silence: the total time-out.
  OpenWith(20, 100);
  EXPECT_TRUE(TimedRead(10, ms).empty());
  EXPECT_GE(ms, 99);
  EXPECT_LT(ms, 400);
  std::printf("[ figures  ] total (100 ms asked), silence: %.2f ms\n", ms);
}

TEST_F(PtyPort, SignalsDoNotCutAReadShort) {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: every wait is interrupted
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  itimerval every2ms{{0, 2000}, {0, 2000}};
  setitimer(ITIMER_REAL, &every2ms, nullptr);

  OpenWith(20, 100);
  double ms = 0;
  EXPECT_TRUE(TimedRead(10, ms).empty());
  EXPECT_GE(ms, 99);
  peer.SendLater(30, {1, 2, 3});
  EXPECT_EQ(TimedRead(10, ms), (Bytes{1, 2, 3}));
  EXPECT_TRUE(port->Write(Bytes(4096, 0x42)));
  EXPECT_EQ(peer.Receive(4096, 2000).size(), 4096u);

  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
}

TEST_F(PtyPort, TotalTimeOutHoldsWhileBytesTrickleIn) {
  OpenWith(50, 150);
  // A byte every 5 ms for a second never leaves an interval gap; only the total ends it.
  peer.SendLater(0, Bytes(200, 0x55), 5);
  double ms = 0;
  const Bytes got = TimedRead(1000, ms);
  EXPECT_FALSE(got.empty());
  EXPECT_LT(ms, 600);
  std::printf("[ figures  ] total (150 ms asked) during a trickle: %.2f ms, %zu bytes\n", ms,
              got.size());
}

TEST_F(PtyPort, PurgeInputDropsPendingBytesOnly) {
  OpenWith(20, 100);
  peer.Send({1, 2, 3, 4, 5});
  Pause(20);
  port->PurgeInput();
  double ms = 0;
  EXPECT_TRUE(TimedRead(10, ms).empty());

  // Output handed over just before a purge still goes out (the ack before a command).
  ASSERT_TRUE(port->Write(Bytes{0x06}));
  port->PurgeInput();
  ASSERT_TRUE(port->Write(Bytes{0xFF, 0xFF, 0xFF, 0x01, 0x04, 0xFA}));
  EXPECT_EQ(peer.Receive(7, 1000), (Bytes{0x06, 0xFF, 0xFF, 0xFF, 0x01, 0x04, 0xFA}));

  peer.Send({6, 7});
  EXPECT_EQ(TimedRead(2, ms), (Bytes{6, 7}));
}

TEST_F(PtyPort, EveryByteValuePassesUnchangedBothWays) {
  OpenWith(20, 1000);
  Bytes all(256);
  std::iota(all.begin(), all.end(), 0);  // CR, LF, XON, XOFF, ^C, ^D, DEL and 0xFF among them
  peer.Send(all);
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
  Bytes received;
  std::thread reader([&] { received = peer.Receive(big.size(), 10000); });
  EXPECT_TRUE(port->Write(big)) << port->LastError();
  reader.join();
  EXPECT_EQ(received, big);
}

TEST_F(PtyPort, HeldPortCannotBeOpenedAgain) {
  OpenWith(20, 100);
  auto second = MakeSystemPort();
  EXPECT_FALSE(second->Open(peer.SlavePath(), 115200, 20, 100));
  EXPECT_FALSE(second->IsOpen());
  EXPECT_EQ(second->LastError(), "Device or resource busy");

  // Another process (root here, which the terminal's exclusive mode alone would let in).
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    auto other = MakeSystemPort();
    const std::string result =
        other->Open(peer.SlavePath(), 115200, 20, 100) ? "opened" : other->LastError();
    [[maybe_unused]] auto n = ::write(pipeFds[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  char text[256] = {};
  [[maybe_unused]] auto n = ::read(pipeFds[0], text, sizeof text - 1);
  ::close(pipeFds[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_STREQ(text, "Device or resource busy");

  port->Close();
  EXPECT_TRUE(second->Open(peer.SlavePath(), 115200, 20, 100)) << second->LastError();
}

TEST_F(PtyPort, HangUpFailsReadAndWritePromptly) {
  OpenWith(20, 5000);
  peer.CloseMaster();
  Bytes into(10);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port->Read(into), -1);
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_FALSE(port->LastError().empty());
  EXPECT_FALSE(port->Write(Bytes{0x06}));
  port->Close();
  EXPECT_FALSE(port->IsOpen());
}

TEST_F(PtyPort, HangUpDuringAWaitingReadEndsIt) {
  OpenWith(20, 5000);
  std::thread hangUp([&] {
    Pause(50);
    peer.CloseMaster();
  });
  Bytes into(10);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port->Read(into), -1);
  EXPECT_LT(MsSince(start), 1000);
  hangUp.join();
}

TEST_F(PtyPort, CloseDeliversWrittenBytesAndReopenStartsClean) {
  OpenWith(20, 100);
  ASSERT_TRUE(port->Write(Bytes{0x06}));
  peer.Send({0xAA, 0xBB});  // left unread by this open
  Pause(20);
  port->Close();
  EXPECT_EQ(peer.Receive(1, 1000), Bytes{0x06});

  OpenWith(20, 100);
  Bytes into(10);
  EXPECT_EQ(port->Read(into), 0) << "bytes from before the open must be gone";
}

TEST(PosixPortNames, ComNamesAreTheFirstSerialPorts) {
  const std::pair<const char*, const char*> cases[] = {
      {"COM1", "/dev/ttyS0"},     {"COM4", "/dev/ttyS3"}, {"COM12", "/dev/ttyS11"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"COM0", "COM0"},   {"COMx", "COMx"},
      {"COM", "COM"},             {"com1", "com1"},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(posix::DevicePath(name), path) << name;
}

TEST(PosixPortOpen, FailuresLeaveThePortClosedWithTheReason) {
  auto port = MakeSystemPort();
  EXPECT_FALSE(port->Open("/dev/velkano-no-such-port", 115200, 20, 100));
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(port->LastError(), "No such file or directory");
  EXPECT_FALSE(port->Open("/dev/null", 115200, 20, 100));  // not a terminal
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(port->LastError(), "Inappropriate ioctl for device");
  Bytes into(1);
  EXPECT_EQ(port->Read(into), -1);
  EXPECT_FALSE(port->Write(into));
}

TEST_F(PtyPort, IdleReadLoopSleeps) {
  OpenWith(20, 30);
  timespec cpu0, cpu1;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
  const auto start = std::chrono::steady_clock::now();
  Bytes into(1024);
  int reads = 0;
  while (MsSince(start) < 600) {
    ASSERT_EQ(port->Read(into), 0);
    ++reads;
  }
  const double wallMs = MsSince(start);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
  const double cpuMs = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
  std::printf("[ figures  ] idle reads: %d in %.0f ms (%.2f ms each, 30 asked), CPU %.2f ms (%.2f%%)\n",
              reads, wallMs, wallMs / reads, cpuMs, 100 * cpuMs / wallMs);
  EXPECT_LT(cpuMs, wallMs * 0.25) << "an idle read must sleep, not spin";
}

}  // namespace
}  // namespace velkano
