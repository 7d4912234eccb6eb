// The simulated phone fed byte by byte by a scripted PC: what it answers, and that it
// reports the PC's protocol faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "boot/payloads.h"
#include "sim/phone.h"
#include "shared/sha256.h"

namespace velkano::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Frame(std::uint32_t address, const Bytes& data) {
  Bytes frame(data.size() + 4);
  frame[0] = static_cast<std::uint8_t>(address >> 16);
  frame[1] = static_cast<std::uint8_t>(address >> 8);
  frame[2] = static_cast<std::uint8_t>(address);
  frame[3] = static_cast<std::uint8_t>(data.size());
  std::copy(data.begin(), data.end(), frame.begin() + 4);
  std::uint8_t check = 0;
  for (std::uint8_t b : frame) check ^= b;
  frame.push_back(check);
  return frame;
}

Bytes Command(const Bytes& data) { return Frame(0xFFFFFF, data); }

PhoneConfig CarriedConfig(Faults faults = {}) {
  const BootPayloads payloads = CarriedBootPayloads();
  PhoneConfig config;
  for (const auto& block : payloads.blocks) config.bootBlocks.emplace_back(block.begin(), block.end());
  config.serviceApp.assign(payloads.serviceApp.begin(), payloads.serviceApp.end());
  config.eraseMs = 500;
  config.faults = faults;
  return config;
}

bool HasViolation(const Phone& phone, const std::string& part) {
  const auto& list = phone.Report().violations;
  return std::any_of(list.begin(), list.end(), [&](const std::string& v) { return v.find(part) != std::string::npos; });
}

std::string Violations(const Phone& phone) {
  std::string all;
  for (const auto& v : phone.Report().violations) all += v + "\n";
  return all;
}

// The PC's side, one step at a time, with its own copy of the PC's reply buffer.
class PcScript {
 public:
  explicit PcScript(PhoneConfig config) : phone(std::move(config)) {}

  Bytes Send(const Bytes& bytes, std::uint32_t baud = kServiceLineBaud) {
    phone.Receive(bytes, now, baud);
    lastBaud = baud;
    wire[baud].received += bytes.size();
    return Wait(0);
  }
  // The phone answers at the speed it was spoken to.
  Bytes Wait(std::uint64_t us) {
    now += us;
    Bytes out = phone.TakeOutput(now);
    wire[lastBaud].sent += out.size();
    ++now;
    return out;
  }

  // Ignition, boot blocks, confirmation, the switch to 115200 and the service application.
  void Boot(std::size_t corruptServiceByte = SIZE_MAX) {
    ASSERT_EQ(Send({0x00}, kBootLineBaud), Bytes{0xA5});
    const auto& blocks = phone.Config().bootBlocks;
    for (int k = 0; k < 3; ++k) ASSERT_EQ(Send(blocks[k], kBootLineBaud), Bytes{0x06});
    TakeReply(Send(blocks[3], kBootLineBaud), 0x01);
    ASSERT_TRUE(Send({0x06}).empty());
    Bytes image = phone.Config().serviceApp;
    if (corruptServiceByte < image.size()) image[corruptServiceByte] ^= 0x01;
    for (std::size_t offset = 0; offset < image.size(); offset += 64) {
      const std::size_t length = std::min<std::size_t>(64, image.size() - offset);
      const Bytes piece(image.begin() + offset, image.begin() + offset + length);
      ASSERT_EQ(Send(Frame(0x200 + static_cast<std::uint32_t>(offset), piece)), Bytes{0x06});
    }
  }

  // A command with a reply: acknowledgement, reply, the PC's 0x06.
  void Exchange(const Bytes& data, std::uint8_t code, bool ackReply = true) {
    const Bytes out = Send(Command(data));
    ASSERT_FALSE(out.empty());
    ASSERT_EQ(out[0], 0x06);
    TakeReply(Bytes(out.begin() + 1, out.end()), code);
    if (ackReply) {
      ASSERT_TRUE(Send({0x06}).empty());
    }
  }
  void Acked(const Bytes& data) { ASSERT_EQ(Send(Command(data)), Bytes{0x06}); }

  void ReadPhoneData() {
    Exchange({0x04}, 0x31);
    Exchange({0xC2}, 0xC3);
    Exchange({0x32, 0x03}, 0x33);
    Exchange({0x21}, 0x22);
  }
  void Region() {
    Acked({0xD0, 0xC8});
    Acked({0xD2, 0x1E});
    Exchange({0x53, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x0C, 0xFF, 0xFF}, 0x54);
  }
  // The erase with the parameters the PC's buffer holds.
  void Erase() { Erase(replyBuffer[6], replyBuffer[7]); }
  void Erase(std::uint8_t b2, std::uint8_t b3) {
    ASSERT_EQ(Send(Command({0x55, b2, b3})), Bytes{0x06});
    TakeReply(Wait(phone.Config().eraseMs * 1000ull), 0x56);
    ASSERT_TRUE(Send({0x06}).empty());
    Acked({0xA0, 0x01, 0x00});
  }
  Bytes PackFrame(int index) {
    Bytes data(64);
    for (int i = 0; i < 64; ++i) data[i] = static_cast<std::uint8_t>(index * 64 + i);
    return Send(Frame(kRegionStart + 64u * static_cast<std::uint32_t>(index), data));
  }

  // Copies a reply over the start of the PC's buffer, as the PC's reply reader does.
  void TakeReply(const Bytes& reply, std::uint8_t code) {
    ASSERT_GE(reply.size(), 6u);
    ASSERT_EQ(reply.size(), reply[3] + 5u);
    EXPECT_EQ(reply[4], code);
    std::copy(reply.begin(), reply.end(), replyBuffer.begin());
  }

  Phone phone;
  std::uint64_t now = 0;  // microseconds
  std::uint32_t lastBaud = kBootLineBaud;
  std::map<std::uint32_t, ByteCounts> wire;  // what went over the line, as the PC saw it
  std::array<std::uint8_t, 260> replyBuffer{};
};

TEST(PhoneBootRom, HearsNothingBeforePowerOnThenAnswersEachIgnition) {
  PhoneConfig config = CarriedConfig();
  config.powerOnMs = 100;
  PcScript pc(config);
  EXPECT_TRUE(pc.Send({0x00}, kBootLineBaud).empty());
  pc.now = 99'999;
  EXPECT_TRUE(pc.Send({0x00}, kBootLineBaud).empty());
  pc.now = 100'000;
  EXPECT_EQ(pc.Send({0x00}, kBootLineBaud), Bytes{0xA5});
  // Its answer came too late for the PC's read: the next zero byte is a new ignition.
  EXPECT_EQ(pc.Send({0x00}, kBootLineBaud), Bytes{0xA5});
  EXPECT_EQ(pc.Send(config.bootBlocks[0], kBootLineBaud), Bytes{0x06});
  EXPECT_EQ(pc.phone.Report().violations, std::vector<std::string>{});
  EXPECT_EQ(pc.phone.Report().bootBlocksReceived, 1u);
  // The byte it did not hear was on the wire all the same.
  EXPECT_EQ(pc.phone.Report().bytesBySpeed, pc.wire);
}

TEST(PhoneBootRom, FaultsShapeTheAnswers) {
  Faults faults;
  faults.doubleA5 = true;
  faults.silentAfterBlock = 2;
  faults.a5BurstAfterBlock = 3;
  PcScript pc(CarriedConfig(faults));
  const auto& blocks = pc.phone.Config().bootBlocks;
  EXPECT_EQ(pc.Send({0x00}, kBootLineBaud), (Bytes{0xA5, 0xA5}));
  EXPECT_EQ(pc.Send({0x00}, kBootLineBaud), Bytes{0xA5});
  EXPECT_EQ(pc.Send(blocks[0], kBootLineBaud), Bytes{0x06});
  EXPECT_TRUE(pc.Send(blocks[1], kBootLineBaud).empty());
  const Bytes burst = pc.Send(blocks[2], kBootLineBaud);
  ASSERT_GT(burst.size(), 1u);
  EXPECT_EQ(burst[0], 0xA5);
  EXPECT_TRUE(pc.phone.Report().violations.empty()) << Violations(pc.phone);
}

// Each case makes the PC misbehave once; the phone must name it.
struct Misstep {
  const char* name;
  std::function<void(PcScript&)> script;
  const char* violation;
};

void PrintTo(const Misstep& m, std::ostream* os) { *os << m.name; }

class PhoneViolations : public ::testing::TestWithParam<Misstep> {};

TEST_P(PhoneViolations, AreReported) {
  PcScript pc(CarriedConfig());
  GetParam().script(pc);
  EXPECT_TRUE(HasViolation(pc.phone, GetParam().violation)) << Violations(pc.phone);
}

INSTANTIATE_TEST_SUITE_P(
    Pc, PhoneViolations,
    ::testing::Values(
        Misstep{"IgnitionAtWorkingSpeed", [](PcScript& pc) { pc.Send({0x00}, kServiceLineBaud); },
                "115200 bit/s during the boot"},
        Misstep{"BootBlockDiffers",
                [](PcScript& pc) {
                  pc.Send({0x00}, kBootLineBaud);
                  Bytes block = pc.phone.Config().bootBlocks[0];
                  block[100] ^= 0x40;
                  pc.Send(block, kBootLineBaud);
                },
                "boot block 1 differs from the carried block at byte 100"},
        Misstep{"ServiceImageDiffers", [](PcScript& pc) { pc.Boot(5000); }, "differs from the carried image"},
        Misstep{"BadCheck",
                [](PcScript& pc) {
                  pc.Boot();
                  Bytes frame = Command({0x04});
                  frame.back() ^= 0x01;
                  EXPECT_EQ(pc.Send(frame), Bytes{0x15});
                },
                "wrong check"},
        Misstep{"ReplyNotAcknowledged",
                [](PcScript& pc) {
                  pc.Boot();
                  pc.Exchange({0x04}, 0x31, false);
                  pc.Send(Command({0xC2}));
                },
                "reply to 0x04 not acknowledged"},
        Misstep{"CommandOutOfOrder",
                [](PcScript& pc) {
                  pc.Boot();
                  pc.Exchange({0xC2}, 0xC3);
                },
                "out of order"},
        Misstep{"WrongEraseParameter",
                [](PcScript& pc) {
                  pc.Boot();
                  pc.ReadPhoneData();
                  pc.Region();
                  pc.Erase(pc.replyBuffer[6], static_cast<std::uint8_t>(pc.replyBuffer[7] + 1));
                },
                "erase parameters"},
        Misstep{"WriteBeforeTheErase",
                [](PcScript& pc) {
                  pc.Boot();
                  pc.ReadPhoneData();
                  pc.Region();
                  pc.PackFrame(0);
                },
                "write to 0x0C0000 before the erase"},
        Misstep{"WriteWhileErasing",
                [](PcScript& pc) {
                  pc.Boot();
                  pc.ReadPhoneData();
                  pc.Region();
                  pc.Send(Command({0x55, pc.replyBuffer[6], pc.replyBuffer[7]}));
                  pc.PackFrame(0);
                },
                "while the erase was running"},
        Misstep{"WriteOverWrittenBytes",
                [](PcScript& pc) {
                  pc.Boot();
                  pc.ReadPhoneData();
                  pc.Region();
                  pc.Erase();
                  pc.PackFrame(0);
                  pc.PackFrame(0);
                },
                "bytes that were not erased"},
        Misstep{"FramesOutOfSequence",
                [](PcScript& pc) {
                  pc.Boot();
                  pc.ReadPhoneData();
                  pc.Region();
                  pc.Erase();
                  pc.PackFrame(1);
                },
                "pack frame 1 to 0x0C0040"},
        Misstep{"ClosingBeforeTheUploadEnds",
                [](PcScript& pc) {
                  pc.Boot();
                  pc.ReadPhoneData();
                  pc.Region();
                  pc.Erase();
                  for (int i = 0; i < 10; ++i) pc.PackFrame(i);
                  pc.Exchange({0x04}, 0x31);
                },
                "closing command after 10 of 1024 pack frames"}),
    [](const ::testing::TestParamInfo<Misstep>& info) { return std::string(info.param.name); });

TEST(PhoneFlash, TheRegionHoldsOlderContentUntilErasedThenWhatWasWritten) {
  PcScript pc(CarriedConfig());
  const Bytes before(pc.phone.Region().begin(), pc.phone.Region().end());
  EXPECT_EQ(std::count(before.begin(), before.end(), 0xFF), 0);
  pc.Boot();
  pc.ReadPhoneData();
  pc.Region();
  pc.Erase();
  EXPECT_TRUE(std::all_of(pc.phone.Region().begin(), pc.phone.Region().end(), [](std::uint8_t b) { return b == 0xFF; }));
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(pc.PackFrame(i), Bytes{0x06}) << i;
  pc.Exchange({0x04}, 0x31);
  EXPECT_TRUE(pc.phone.Finished());
  EXPECT_TRUE(pc.phone.Report().violations.empty()) << Violations(pc.phone);
  EXPECT_EQ(pc.phone.Report().bytesBySpeed, pc.wire);
  for (std::size_t i = 0; i < kRegionSize; ++i) ASSERT_EQ(pc.phone.Region()[i], static_cast<std::uint8_t>(i)) << i;
}

// A region reply with N = 2: the PC takes D[2] and D[3] from its buffer, where the reply's
// own check byte lands on D[2] and D[3] is left from an older reply.
TEST(PhoneFlash, ShortRegionReplyWantsThePcBufferBytes) {
  Faults faults;
  faults.shortRegion = true;
  PcScript good(CarriedConfig(faults));
  good.Boot();
  good.ReadPhoneData();
  const std::uint8_t olderD3 = good.replyBuffer[7];
  good.Region();
  EXPECT_EQ(good.replyBuffer[3], 2);
  std::uint8_t check = 0;
  for (int i = 0; i < 6; ++i) check ^= good.replyBuffer[i];
  EXPECT_EQ(good.replyBuffer[6], check) << "D[2] is the short reply's own check";
  EXPECT_EQ(good.replyBuffer[7], olderD3);
  good.Erase();
  EXPECT_TRUE(good.phone.Report().violations.empty()) << Violations(good.phone);

  // A PC that took the bytes from the reply alone (zeros past its end) is caught.
  PcScript naive(CarriedConfig(faults));
  naive.Boot();
  naive.ReadPhoneData();
  naive.Region();
  naive.Erase(naive.replyBuffer[6], 0x00);
  EXPECT_TRUE(HasViolation(naive.phone, "erase parameters")) << Violations(naive.phone);
}

TEST(PhoneFaults, ParseEveryFormAndRejectNonsense) {
  Faults f;
  std::string error;
  for (const char* fault : {"silent-after-block:2", "double-a5", "a5-burst-after-block:1", "bad-confirm", "no-confirm",
                           "no-ack-service:5", "wrong-code:0xC2", "bad-check:32", "stray-byte:0x53", "short-region",
                           "no-ack-pack:10", "hang-up-pack:100", "no-close-reply"})
    EXPECT_TRUE(ParseFault(fault, f, error)) << fault << ": " << error;
  EXPECT_EQ(f.silentAfterBlock, 2);
  EXPECT_EQ(f.wrongCodeFor, 0xC2);
  EXPECT_EQ(f.badCheckFor, 0x32);
  EXPECT_EQ(f.strayByteFor, 0x53);
  EXPECT_EQ(f.noAckPackFrame, 10);
  EXPECT_EQ(f.hangUpAtPackFrame, 100);
  EXPECT_TRUE(f.doubleA5 && f.badConfirm && f.noConfirm && f.shortRegion && f.noCloseReply);
  for (const char* fault : {"silent-after-block:4", "silent-after-block", "double-a5:1", "wrong-code:0xD0",
                           "no-ack-pack:0", "no-ack-pack:1025", "hang-up-pack:x", "jam"})
    EXPECT_FALSE(ParseFault(fault, f, error)) << fault;
}

TEST(Sha256, KnownDigests) {
  auto of = [](const std::string& text) {
    return Sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  EXPECT_EQ(of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(of(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace velkano::sim
