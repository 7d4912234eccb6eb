// The link and the request/reply exchange against a port double in virtual time, so the
// long waits (1000 s for a silent reply) cost nothing.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "link/commands.h"
#include "link/exchange.h"
#include "shared/failure.h"
#include "support/failure_of.h"
#include "support/recording_display.h"
#include "support/reply_frame.h"
#include "support/virtual_port.h"

namespace velkano {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::FailureOf;

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link.ReadTotalMs = 100;
    link.OpenPort("COM1", kWorkBaud);
  }
  // The phone acknowledges the next write and then sends these bytes.
  void AnswerNextWrite(Bytes bytes) {
    port.SetPeer([this, bytes](test::VirtualPort& p, std::span<const std::uint8_t>) {
      p.Arrive({kAck}, 1);
      p.Arrive(bytes, 2);
      p.SetPeer(nullptr);
    });
  }

  test::VirtualPort port;
  test::RecordingDisplay display;
  RunState state;
  SerialLink link{port, display, state};
};

TEST_F(LinkTest, OpenShowsTheSpeedAndCloseShowsClosed) {
  EXPECT_EQ(port.Name(), "COM1");
  EXPECT_EQ(port.Baud(), kWorkBaud);
  EXPECT_EQ(port.TotalMs(), 100u);
  link.ClosePort();
  EXPECT_EQ(display.Texts(Field::PortState), (std::vector<std::string>{"115200", "CLOSED"}));
  port.failOpen = true;
  EXPECT_EQ(test::FailureOf([&] { link.OpenPort("COM3", kBootBaud); }), ExitCode(FailureCode::PortBusy));
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(display.Current(Field::PortState), "CLOSED");
}

TEST_F(LinkTest, ReadExactGathersASplitDelivery) {
  port.Arrive({0x01});
  port.Arrive({0x02, 0x03, 0x04}, 50);
  ASSERT_TRUE(link.ReadExact(4));
  EXPECT_EQ(link.Received().size(), 4u);
  EXPECT_EQ(Bytes(link.Received().begin(), link.Received().end()), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(port.ReadCalls(), 2);
  EXPECT_TRUE(state.RxSeen.load());
}

TEST_F(LinkTest, SilentReadsSpendTheirBudget) {
  link.ReadTotalMs = 30;
  link.OpenPort("COM1", kBootBaud);
  const auto start = port.now();
  EXPECT_FALSE(link.ReadAny());
  EXPECT_EQ(port.ReadCalls(), 100);
  EXPECT_EQ(port.now() - start, 3000u);  // 100 reads of 30 ms
  EXPECT_FALSE(link.ReadExact(4));
  EXPECT_EQ(port.ReadCalls(), 200);
}

TEST_F(LinkTest, WaitAckEndsAtOnceOnAnyOtherByteAndAfterItsTimeOnSilence) {
  port.Arrive({0x15}, 5);
  auto start = port.now();
  EXPECT_FALSE(link.WaitAck(kAckTimeoutMs));
  EXPECT_LT(port.now() - start, 100u);

  start = port.now();
  EXPECT_FALSE(link.WaitAck(kAckTimeoutMs));
  EXPECT_GE(port.now() - start, 1000u);
  EXPECT_LT(port.now() - start, 1100u);

  port.Arrive({kAck}, 300);
  EXPECT_TRUE(link.WaitAck(kAckTimeoutMs));
}

TEST_F(LinkTest, ARaisedBudgetIsPutBackOnEveryWayOut) {
  ASSERT_EQ(link.AttemptBudget, kAttemptBudget);
  {
    const AttemptBudgetScope scope(link, kEraseAttemptBudget);
    EXPECT_EQ(link.AttemptBudget, kEraseAttemptBudget);
  }
  EXPECT_EQ(link.AttemptBudget, kAttemptBudget);
  state.AbortRequested = true;
  EXPECT_EQ(FailureOf([&] {
              const AttemptBudgetScope scope(link, kEraseAttemptBudget);
              link.ReadReply();
            }),
            ExitCode(FailureCode::PhoneNotConnected));
  EXPECT_EQ(link.AttemptBudget, kAttemptBudget);
}

TEST_F(LinkTest, WriteDiscardsUnreadInputButNotWhatIsStillToCome) {
  port.Arrive({0x55, 0x66});
  port.Arrive({kAck}, 10);
  link.SendAck();
  EXPECT_TRUE(link.WaitAck(kAckTimeoutMs));  // the stale bytes are gone, the later ack is read
  EXPECT_TRUE(state.TxSeen.load());
}

TEST_F(LinkTest, FailuresOfTheDeviceAndTheOperator) {
  state.AbortRequested = true;
  EXPECT_EQ(FailureOf([&] { link.SendAck(); }), ExitCode(FailureCode::UserBreak));
  EXPECT_TRUE(port.Writes().empty());  // nothing went out
  EXPECT_EQ(FailureOf([&] { link.ReadAny(); }), ExitCode(FailureCode::UserBreak));
  state.AbortRequested = false;

  port.failWrite = true;
  EXPECT_EQ(FailureOf([&] { link.SendAck(); }), ExitCode(FailureCode::TransmitError));
  port.failWrite = false;
  // A device that fails its reads (unplugged, hung up) ends the run at once.
  port.failRead = true;
  EXPECT_EQ(FailureOf([&] { link.WaitAck(kAckTimeoutMs); }), ExitCode(FailureCode::TransmitError));
  EXPECT_LT(port.now(), 100u);
}

// What the port reports becomes the run's failure, and its reason stays readable.
TEST(LinkPortFailures, EndTheRunWithTheirCodeAndReason) {
  // Write raises the operator's abort while it waits, as a real port's write does when
  // the line is stuck, and gives up.
  struct AbortingPort : test::VirtualPort {
    RunState* state = nullptr;
    bool Write(std::span<const std::uint8_t> bytes) override {
      if (state != nullptr) {
        state->AbortRequested.store(true);
        return false;
      }
      return VirtualPort::Write(bytes);
    }
  };
  struct Case {
    const char* name;
    std::function<void(AbortingPort&, RunState&)> arrange;
    std::function<void(SerialLink&)> step;
    int code;
    const char* reason;  // nullptr: not the port's
  };
  const Case cases[] = {
      {"the reopen after the speed change is refused", [](AbortingPort& p, RunState&) { p.failOpen = true; },
       [](SerialLink& l) { l.ReopenPort(kWorkBaud); }, ExitCode(FailureCode::PortBusy), "Device or resource busy"},
      {"the operator aborts a write waiting on the line", [](AbortingPort& p, RunState& s) { p.state = &s; },
       [](SerialLink& l) { l.SendAck(); }, ExitCode(FailureCode::UserBreak), nullptr},
      {"the device refuses a write", [](AbortingPort& p, RunState&) { p.failWrite = true; },
       [](SerialLink& l) { l.SendAck(); }, ExitCode(FailureCode::TransmitError), "write failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AbortingPort port;
    test::RecordingDisplay display;
    RunState state;
    SerialLink link(port, display, state);
    link.OpenPort("COM1", kBootBaud);
    c.arrange(port, state);
    EXPECT_EQ(FailureOf([&] { c.step(link); }), c.code);
    if (c.reason != nullptr) {
      EXPECT_EQ(link.LastError(), c.reason);
    }
  }
}

TEST_F(LinkTest, ExchangeReadsTheReply) {
  AnswerNextWrite(test::ReplyFrame({0xC3}));
  Exchange(link, kInfoRequestFrame, kInfoReplyCode);
  EXPECT_EQ(ReplyCode(link), 0xC3);
  EXPECT_EQ(link.Received().size(), 6u);
  EXPECT_EQ(port.Writes().back(), Bytes(kInfoRequestFrame.begin(), kInfoRequestFrame.end()));
}

TEST_F(LinkTest, ExchangeFailures) {
  struct Case {
    const char* what;
    Bytes answer;
  } cases[] = {
      {"wrong reply code", test::ReplyFrame({0x54})},
      // The bad check is not retried, although a good reply follows.
      {"bad check", [] {
         Bytes bad = test::ReplyFrame({0xC3});
         bad.back() ^= 1;
         Bytes both = bad;
         Bytes good = test::ReplyFrame({0xC3});
         both.insert(both.end(), good.begin(), good.end());
         return both;
       }()},
      {"data cut short", Bytes{0xFF, 0xFF, 0xFF, 0x05, 0xC3}},
  };
  for (const auto& c : cases) {
    AnswerNextWrite(c.answer);
    EXPECT_EQ(FailureOf([&] { Exchange(link, kInfoRequestFrame, kInfoReplyCode); }), ExitCode(FailureCode::BootFailed)) << c.what;
  }
  // No acknowledgement at all.
  EXPECT_EQ(FailureOf([&] { SendAcked(link, kPrepareD0Frame); }), ExitCode(FailureCode::BootFailed));
}

TEST_F(LinkTest, AStrayByteBeforeTheReplyLosesItAndSpendsTheWholeBudget) {
  Bytes answer{0x00};
  const Bytes reply = test::ReplyFrame({0xC3});
  answer.insert(answer.end(), reply.begin(), reply.end());
  AnswerNextWrite(answer);
  const auto start = port.now();
  EXPECT_EQ(FailureOf([&] { Exchange(link, kInfoRequestFrame, kInfoReplyCode); }), ExitCode(FailureCode::BootFailed));
  // The rest of the reply fills no header; then the other attempts, each a ReadExact of
  // 100 silent reads of 100 ms: about 1000 s in all.
  EXPECT_GT(port.now() - start, 980'000u);
  EXPECT_LT(port.now() - start, 1'001'000u);
}

TEST_F(LinkTest, ExchangeAnyCodeTakesWhateverCodeComes) {
  AnswerNextWrite(test::ReplyFrame({0x99, 0x01}));
  ExchangeAnyCode(link, kCommand04Frame);
  EXPECT_EQ(ReplyCode(link), 0x99);
}

TEST_F(LinkTest, AbortWhileWaitingForAReply) {
  // Seen at the start of a header attempt: "Phone not connected".
  port.SetPeer([](test::VirtualPort& p, std::span<const std::uint8_t>) { p.Arrive({kAck}, 1); });
  port.onRead = [this, calls = 0]() mutable {
    // Read 1 takes the ack, reads 2 to 101 are the first header attempt's budget.
    if (++calls == 101) state.AbortRequested = true;
  };
  EXPECT_EQ(FailureOf([&] { Exchange(link, kInfoRequestFrame, kInfoReplyCode); }), ExitCode(FailureCode::PhoneNotConnected));

  // Seen inside the header's read: "User break".
  state.AbortRequested = false;
  port.onRead = [this, calls = 0]() mutable {
    if (++calls == 3) state.AbortRequested = true;  // during the first header read
  };
  EXPECT_EQ(FailureOf([&] { Exchange(link, kInfoRequestFrame, kInfoReplyCode); }), ExitCode(FailureCode::UserBreak));
}

TEST_F(LinkTest, EraseFrameTakesItsParametersFromTheRegionReply) {
  AnswerNextWrite(test::ReplyFrame({0x54, 0x00, 0x12, 0x34, 0x00}));
  Exchange(link, kRegionFrame, kRegionReplyCode);
  EXPECT_EQ(BuildEraseFrame(link), (std::array<std::uint8_t, 8>{0xFF, 0xFF, 0xFF, 0x03, 0x55, 0x12, 0x34, 0x8F}));
}

TEST_F(LinkTest, AShortRegionReplyLeavesItsCheckAndAnOlderByteInTheEraseFrame) {
  // An earlier, longer reply leaves 0x77 at D[3].
  AnswerNextWrite(test::ReplyFrame({0x33, 0x00, 0xB5, 0x77, 0x00}));
  Exchange(link, kFlashQueryFrame, kFlashReplyCode);
  const Bytes region = test::ReplyFrame({0x54, 0xAB});  // N = 2: D[2] is its check byte
  AnswerNextWrite(region);
  Exchange(link, kRegionFrame, kRegionReplyCode);
  const std::uint8_t b2 = region.back(), b3 = 0x77;
  EXPECT_EQ(BuildEraseFrame(link),
            (std::array<std::uint8_t, 8>{0xFF, 0xFF, 0xFF, 0x03, 0x55, b2, b3,
                                         static_cast<std::uint8_t>(0xA9 ^ b2 ^ b3)}));
}

TEST_F(LinkTest, RepliesOfAnyLengthStayInsideTheBuffers) {
  Bytes data(255);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0xC3 + i);
  AnswerNextWrite(test::ReplyFrame(data));
  Exchange(link, kInfoRequestFrame, kInfoReplyCode);
  EXPECT_EQ(link.Received().size(), 260u);
  EXPECT_EQ(ReplyData(link, 254), data[254]);
  EXPECT_EQ(ReplyData(link, 1000), 0);  // past the buffer: nothing, not a crash
}

}  // namespace
}  // namespace velkano
