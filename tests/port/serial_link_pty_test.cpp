// The serial link on the real termios port, over a pseudo-terminal with a scripted phone.
#include "link/serial_link.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/posix/line_settings.h"
#include "pty_peer.h"
#include "shared/failure.h"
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
  void Close() override { port_.Close(); }
  bool IsOpen() const override { return port_.IsOpen(); }
  bool Write(std::span<const std::uint8_t> bytes) override { return port_.Write(bytes); }
  long Read(std::span<std::uint8_t> into) override {
    const long got = port_.Read(into);
    if (got != 0) deliveries.push_back(got);
    return got;
  }
  void PurgeInput() override { port_.PurgeInput(); }
  std::uint64_t NowMs() override { return port_.NowMs(); }
  std::string LastError() const override { return port_.LastError(); }

  std::vector<long> deliveries;  // the non-empty reads, in order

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
    ASSERT_TRUE(link.OpenPort(peer.SlavePath(), kWorkBaud)) << link.LastError();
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

  ASSERT_TRUE(link.OpenPort(peer.SlavePath(), kBootBaud));
  EXPECT_EQ(display.Current(Field::PortState), "28800");
  termios2 t{};
  ASSERT_EQ(posix::ReadLineSettings(peer.MasterFd(), t), 0);
  EXPECT_EQ(t.c_ospeed, kBootBaud);

  ASSERT_TRUE(link.ReopenPort(kWorkBaud));
  EXPECT_EQ(display.Texts(Field::PortState),
            (std::vector<std::string>{"115200", "CLOSED", "28800", "CLOSED", "115200"}));
  ASSERT_EQ(posix::ReadLineSettings(peer.MasterFd(), t), 0);
  EXPECT_EQ(t.c_ospeed, kWorkBaud);
}

TEST_F(PtyLink, HeldPortFailsToOpenAndStaysClosed) {
  auto other = MakeSystemPort();
  test::RecordingDisplay otherDisplay;
  SerialLink otherLink(*other, otherDisplay, state);
  EXPECT_FALSE(otherLink.OpenPort(peer.SlavePath(), kBootBaud));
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
  EXPECT_EQ(link.BytesRead, 3u);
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

}  // namespace
}  // namespace velkano
