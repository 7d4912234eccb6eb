// The serial link on the real termios port, over a pseudo-terminal with a scripted phone.
#include "link/serial_link.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/posix/line_settings.h"
#include "platform/port_write_limits.h"
#include "pty_peer.h"
#include "shared/failure.h"
#include "support/failure_of.h"
#include "support/recording_display.h"

namespace velkano {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Passes everything to the real port and notes what each read delivered.
class CountingPort : public Port {
 public:
  explicit CountingPort(Port& port) : port_(port) {}
  bool Open(const std::string& name, std::uint32_t baud, std::uint32_t intervalMs,
            std::uint32_t totalMs) override {
    return port_.Open(name, baud, intervalMs, totalMs);
  }
  void Close() override {
    port_.Close();
    if (afterClose) afterClose();
  }
  bool IsOpen() const override { return port_.IsOpen(); }
  bool Write(std::span<const std::uint8_t> bytes) override {
    writing.store(true);
    return port_.Write(bytes);
  }
  void WatchAbort(const std::atomic<bool>* abortRequested) override { port_.WatchAbort(abortRequested); }
  long Read(std::span<std::uint8_t> into) override {
    const long got = port_.Read(into);
    if (got != 0) deliveries.push_back(got);
    return got;
  }
  void PurgeInput() override { port_.PurgeInput(); }
  std::uint64_t NowMs() override { return port_.NowMs(); }
  std::string LastError() const override { return port_.LastError(); }

  std::vector<long> deliveries;  // the non-empty reads, in order
  std::atomic<bool> writing{false};  // a write has reached the port
  std::function<void()> afterClose;  // what happens on the line while the port is closed

 private:
  Port& port_;
};

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

class PtyLink : public ::testing::Test {
 protected:
  void SetUp() override {
    link.ReadTotalMs = 100;
    ASSERT_EQ(test::FailureOf([&] { link.OpenPort(peer.SlavePath(), kWorkBaud); }), 0) << link.LastError();
  }

  test::PtyPeer peer;
  std::unique_ptr<Port> system = MakeSystemPort();
  CountingPort port{*system};
  test::RecordingDisplay display;
  RunState state;
  SerialLink link{port, display, state};
};

TEST_F(PtyLink, OpenShowsTheSpeedAndCloseShowsClosed) {
  EXPECT_EQ(display.Current(Field::PortState), "115200");
  link.ClosePort();
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(display.Current(Field::PortState), "CLOSED");

  ASSERT_EQ(test::FailureOf([&] { link.OpenPort(peer.SlavePath(), kBootBaud); }), 0);
  EXPECT_EQ(display.Current(Field::PortState), "28800");
  termios2 t{};
  ASSERT_EQ(posix::ReadLineSettings(peer.MasterFd(), t), 0);
  EXPECT_EQ(t.c_ospeed, kBootBaud);

  ASSERT_EQ(test::FailureOf([&] { link.ReopenPort(kWorkBaud); }), 0);
  EXPECT_EQ(display.Texts(Field::PortState),
            (std::vector<std::string>{"115200", "CLOSED", "28800", "CLOSED", "115200"}));
  ASSERT_EQ(posix::ReadLineSettings(peer.MasterFd(), t), 0);
  EXPECT_EQ(t.c_ospeed, kWorkBaud);
}

TEST_F(PtyLink, HeldPortFailsToOpenAndStaysClosed) {
  auto other = MakeSystemPort();
  test::RecordingDisplay otherDisplay;
  SerialLink otherLink(*other, otherDisplay, state);
  EXPECT_EQ(test::FailureOf([&] { otherLink.OpenPort(peer.SlavePath(), kBootBaud); }), ExitCode(FailureCode::PortBusy));
  EXPECT_FALSE(otherLink.IsOpen());
  EXPECT_EQ(otherLink.LastError(), "Device or resource busy");
  EXPECT_TRUE(otherDisplay.Texts(Field::PortState).empty());
}

TEST_F(PtyLink, ReadExactGathersOnePlusThree) {
  peer.Send({0xFF});
  peer.SendLater(60, {0xFF, 0xFF, 0x01});
  ASSERT_TRUE(link.ReadExact(4));
  EXPECT_EQ(Bytes(link.Received().begin(), link.Received().end()), (Bytes{0xFF, 0xFF, 0xFF, 0x01}));
  EXPECT_EQ(port.deliveries, (std::vector<long>{1, 3}));
  EXPECT_TRUE(state.RxSeen.load());
}

TEST_F(PtyLink, WaitAckTakesTheAckAndRefusesANakAtOnce) {
  peer.SendLater(30, {kAck});
  EXPECT_TRUE(link.WaitAck(1000));
  EXPECT_TRUE(state.RxSeen.load());

  peer.SendLater(30, {0x15});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(link.WaitAck(1000));
  EXPECT_LT(MsSince(start), 500);
}

TEST_F(PtyLink, ReadAnyReturnsTheFirstDelivery) {
  peer.SendLater(150, {0xA5, 0x5A, 0x01});
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(link.ReadAny());
  EXPECT_LT(MsSince(start), 1000);  // not the budget of 100 reads of 100 ms
  EXPECT_EQ(link.Received().size(), 3u);
  EXPECT_EQ(Bytes(link.Received().begin(), link.Received().end()), (Bytes{0xA5, 0x5A, 0x01}));
}

TEST_F(PtyLink, AbortBeforeAWriteIsAUserBreakAndSendsNothing) {
  state.AbortRequested.store(true);
  try {
    link.WriteBytes(Bytes{0xFF, 0xFF, 0xFF, 0x01, 0xC2, 0x3C});
    FAIL() << "no failure raised";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.code(), FailureCode::UserBreak);
    EXPECT_STREQ(failure.what(), "User break");
  }
  EXPECT_TRUE(peer.Receive(1, 100).empty());
}

TEST_F(PtyLink, AckJustSentSurvivesTheNextCommand) {
  link.SendAck();
  link.WriteBytes(Bytes{0xFF, 0xFF, 0xFF, 0x01, 0x04, 0xFA});
  EXPECT_EQ(peer.Receive(7, 1000), (Bytes{kAck, 0xFF, 0xFF, 0xFF, 0x01, 0x04, 0xFA}));
  EXPECT_TRUE(state.TxSeen.load());
}

TEST_F(PtyLink, HungUpLineIsATransmitErrorNotSilence) {
  peer.CloseMaster();
  const auto start = std::chrono::steady_clock::now();
  try {
    link.ReadAny();
    FAIL() << "no failure raised";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.code(), FailureCode::TransmitError);
  }
  EXPECT_LT(MsSince(start), 1000);
}

// The phone's end stopped reading (nobody reads the pseudo-terminal's far end here). The
// cases share the link and the port: each failure's reason is its own. (The abort used to
// be raised 100 ms after the case began: on a busy machine the link could see it before
// handing the write over, and showed the port's reason from the case before.)
TEST_F(PtyLink, WriteTheLineDoesNotTakeFailsTheRun) {
  struct Case {
    const char* name;
    int abortAfterMs;  // after the write reached the port; -1: nobody aborts, -2: before the write
    int code;
    const char* reason;
  };
  const Case cases[] = {
      {"nobody aborts: a transmit error with the reason", -1, ExitCode(FailureCode::TransmitError), "the line took no data for 2000 ms"},
      {"the operator aborts: a user break at once", 100, ExitCode(FailureCode::UserBreak), "abandoned at the operator's request"},
      {"nobody aborts, again", -1, ExitCode(FailureCode::TransmitError), "the line took no data for 2000 ms"},
      {"the abort comes before the write: no reason of the port's", -2, ExitCode(FailureCode::UserBreak), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.AbortRequested.store(c.abortAfterMs == -2);
    port.writing.store(false);
    std::thread operatorThread;
    if (c.abortAfterMs >= 0)
      operatorThread = std::thread([&] {
        while (!port.writing.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(c.abortAfterMs));
        state.AbortRequested.store(true);
      });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(test::FailureOf([&] { link.WriteBytes(Bytes(1 << 20, 0x55)); }), c.code);
    if (operatorThread.joinable()) operatorThread.join();
    EXPECT_LT(MsSince(start), kWriteStallLimitMs + 1000.0);
    EXPECT_EQ(link.LastError(), c.reason);
  }
}

// The speed change closes the line and opens it again; whatever happens in between, a
// line that does not open again is the open failure, with the reason.
TEST(PtyLinkReopen, ReopenThatFailsIsPortBusy) {
  struct Case {
    const char* name;
    std::function<void(test::PtyPeer& line, int& thief)> between;
    const char* reason;  // nullptr: any
  };
  const Case cases[] = {
      {"another program takes the line in exclusive mode",
       [](test::PtyPeer& line, int& thief) {
         thief = ::open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
         ::ioctl(thief, TIOCEXCL);
       },
       "Device or resource busy"},
      {"the line goes away", [](test::PtyPeer& line, int&) { line.CloseMaster(); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::PtyPeer line;
    auto system = MakeSystemPort();
    CountingPort port(*system);
    test::RecordingDisplay display;
    RunState state;
    SerialLink link(port, display, state);
    ASSERT_EQ(test::FailureOf([&] { link.OpenPort(line.SlavePath(), kBootBaud); }), 0) << link.LastError();
    int thief = -1;
    port.afterClose = [&] { c.between(line, thief); };
    EXPECT_EQ(test::FailureOf([&] { link.ReopenPort(kWorkBaud); }), ExitCode(FailureCode::PortBusy));
    EXPECT_FALSE(link.IsOpen());
    if (c.reason) {
      EXPECT_EQ(link.LastError(), c.reason);
    }
    EXPECT_FALSE(link.LastError().empty());
    port.afterClose = nullptr;
    if (thief >= 0) ::close(thief);
  }
}

}  // namespace
}  // namespace velkano
