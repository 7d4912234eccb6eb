// The termios port over a real pseudo-terminal, the test playing the phone on the master.
// Time limits are safety nets against hangs; the figures printed are the measurements.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <thread>

#include "link/port.h"
#include "platform/posix/line_settings.h"
#include "platform/posix/posix_port.h"
#include "platform/standard_streams.h"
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

// A peer that never reads (a network serial bridge that stopped, a wedged adapter): the
// write waits in slices, gives up on the abort request at once, and on its own after the
// no-progress limit, naming why.
TEST_F(PtyPort, WriteToAPeerThatNeverReadsEnds) {
  struct Case {
    const char* name;
    int abortAfterMs;  // -1: nobody aborts
    const char* reason;
    double atLeastMs, belowMs;
  };
  const double limit = posix::kWriteStallLimitMs;
  const Case cases[] = {
      {"nobody aborts", -1, "the line took no data for 2000 ms", limit, limit + 1000},
      {"operator aborts", 100, "abandoned at the operator's request", 100, 100 + posix::kWriteSliceMs + 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::PtyPeer silent;
    std::atomic<bool> abortRequested{false};
    auto writer = MakeSystemPort();
    writer->WatchAbort(&abortRequested);
    ASSERT_TRUE(writer->Open(silent.SlavePath(), 115200, 20, 100)) << writer->LastError();
    std::thread operatorThread;
    if (c.abortAfterMs >= 0)
      operatorThread = std::thread([&] {
        Pause(c.abortAfterMs);
        abortRequested.store(true);
      });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(writer->Write(Bytes(1 << 20, 0x55)));
    const double ms = MsSince(start);
    if (operatorThread.joinable()) operatorThread.join();
    EXPECT_EQ(writer->LastError(), c.reason);
    EXPECT_GE(ms, c.atLeastMs);
    EXPECT_LT(ms, c.belowMs);
    std::printf("[ figures  ] %s: write given up after %.0f ms\n", c.name, ms);
    writer->Close();
  }
}

int ExclusiveMode(int fd) {
  int exclusive = -1;
  return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 ? exclusive : -1;
}

// Another program on the same line (root may open a line held in exclusive mode): held in
// exclusive mode, the port is busy and stays that program's; otherwise the flasher takes
// the mode and clears only its own at close.
TEST_F(PtyPort, ExclusiveModeOfAnotherProgramIsRespected) {
  struct Case {
    const char* name;
    bool otherSetsExclusive;  // and so the flasher must not open
  };
  const Case cases[] = {{"other holds exclusive mode", true}, {"other shares the line", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::PtyPeer line;
    const int other = ::open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    if (c.otherSetsExclusive) {
      ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
    }
    auto flasher = MakeSystemPort();
    EXPECT_EQ(flasher->Open(line.SlavePath(), 115200, 20, 100), !c.otherSetsExclusive);
    if (!c.otherSetsExclusive) {
      EXPECT_EQ(ExclusiveMode(other), 1) << "the flasher holds the line while it works";
      flasher->Close();
    } else {
      EXPECT_EQ(flasher->LastError(), "Device or resource busy");
      EXPECT_FALSE(flasher->IsOpen());
    }
    EXPECT_EQ(ExclusiveMode(other), c.otherSetsExclusive ? 1 : 0);
    ::close(other);
  }
}

// Whatever the line was set to before (a terminal in its cooked mode, another program's
// settings), it is so again once the port is closed.
TEST_F(PtyPort, CloseRestoresTheLineSettings) {
  struct Case {
    const char* name;
    void (*prepare)(termios2& t);
  };
  const Case cases[] = {
      {"as the terminal starts (cooked, echo)", [](termios2&) {}},
      {"raw at 9600 bit/s", [](termios2& t) {
         t = posix::BuildLineSettings(9600);
         t.c_cflag &= ~PARENB;
       }},
      {"7 data bits, odd parity, 57600 bit/s, software flow control", [](termios2& t) {
         t.c_cflag = (t.c_cflag & ~(CSIZE | CBAUD | (CBAUD << IBSHIFT))) | CS7 | PARENB | PARODD | BOTHER |
                     (BOTHER << IBSHIFT);
         t.c_ispeed = t.c_ospeed = 57600;
         t.c_iflag |= IXON | IXOFF;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::PtyPeer line;
    const int other = ::open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    termios2 before{};
    ASSERT_EQ(posix::ReadLineSettings(other, before), 0);
    c.prepare(before);
    ASSERT_EQ(posix::WriteLineSettings(other, before), 0);
    ASSERT_EQ(posix::ReadLineSettings(other, before), 0);  // as the terminal keeps them

    auto flasher = MakeSystemPort();
    ASSERT_TRUE(flasher->Open(line.SlavePath(), 115200, 20, 100)) << flasher->LastError();
    termios2 during{};
    ASSERT_EQ(posix::ReadLineSettings(other, during), 0);
    EXPECT_EQ(during.c_ospeed, 115200u);
    EXPECT_EQ(during.c_lflag, 0u);
    flasher->Close();

    termios2 after{};
    ASSERT_EQ(posix::ReadLineSettings(other, after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_ispeed, before.c_ispeed);
    EXPECT_EQ(after.c_ospeed, before.c_ospeed);
    EXPECT_EQ(std::vector<cc_t>(after.c_cc, after.c_cc + NCCS), std::vector<cc_t>(before.c_cc, before.c_cc + NCCS));
    ::close(other);
  }
}

// The descriptor that shows the port's path, or -1.
int PortFd(const std::string& path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == path) return std::stoi(entry.path().filename());
  }
  return -1;
}

TEST_F(PtyPort, PortNeverTakesAStandardDescriptor) {
  const int savedStdin = ::dup(STDIN_FILENO);
  ASSERT_GE(savedStdin, 0);
  ::close(STDIN_FILENO);  // the lowest free descriptor is now 0
  const bool opened = port->Open(peer.SlavePath(), 115200, 20, 100);
  const int fd = PortFd(peer.SlavePath());
  const bool stdinStillFree = ::fcntl(STDIN_FILENO, F_GETFD) == -1;
  const int fdFlags = fd >= 0 ? ::fcntl(fd, F_GETFD) : 0;
  port->Close();
  ::dup2(savedStdin, STDIN_FILENO);
  ::close(savedStdin);
  ASSERT_TRUE(opened) << port->LastError();
  EXPECT_GE(fd, 3);
  EXPECT_TRUE(fdFlags & FD_CLOEXEC);
  EXPECT_TRUE(stdinStillFree);
}

// Run in a child with some standard descriptors closed: afterwards all three are open,
// the closed ones on the null device, the others untouched. The child's exit status names
// the first descriptor found wrong (+1), 0 when all are right.
TEST(StandardStreams, ClosedOnesAreOpenedOnTheNullDevice) {
  const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {1, 2}, {0, 1, 2}};
  for (const auto& closed : cases) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string before[3];
      for (int fd = 0; fd < 3; ++fd) before[fd] = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd));
      for (int fd : closed) ::close(fd);
      ProtectStandardStreams();
      for (int fd = 0; fd < 3; ++fd) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
        const bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
        if (error || target != (wasClosed ? std::string("/dev/null") : before[fd])) ::_exit(fd + 1);
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "descriptor " << WEXITSTATUS(status) - 1 << " wrong with "
                                      << closed.size() << " closed, first " << closed[0];
  }
}

}  // namespace
}  // namespace velkano
