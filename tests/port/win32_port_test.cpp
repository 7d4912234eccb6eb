// The Win32 port under Wine, on a COM port that wine_com_peer.py wires to a pseudo-terminal
// and answers for: it writes bytes at the far end, reports what arrived and how the Linux
// side of the line is set. Time limits are safety nets; the printed figures are the
// measurements.
#include "platform/win32/win32_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <numeric>
#include <sstream>

#include "link/port.h"

namespace velkano {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Hex(const Bytes& bytes) {
  std::string text;
  char two[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    text += two;
  }
  return text;
}

Bytes FromHex(const std::string& text) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

// One request to the peer; the words of its answer after "ok".
std::vector<std::string> Ask(const std::string& request) {
  std::printf("@@peer %s\n", request.c_str());
  std::fflush(stdout);
  std::string answer;
  std::getline(std::cin, answer);
  std::istringstream words(answer);
  std::vector<std::string> result;
  for (std::string w; words >> w;) result.push_back(w);
  EXPECT_FALSE(result.empty() || result[0] != "ok") << request << " -> " << answer;
  if (!result.empty()) result.erase(result.begin());
  return result;
}

void Send(const Bytes& bytes, int delayMs = 0, int gapMs = 0) {
  Ask("send " + std::to_string(delayMs) + " " + std::to_string(gapMs) + " " + Hex(bytes));
}

Bytes Receive(std::size_t count, int timeoutMs) {
  const auto words = Ask("recv " + std::to_string(count) + " " + std::to_string(timeoutMs));
  return words.empty() ? Bytes{} : FromHex(words[0]);
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

TEST(Win32LineSettings, DcbCarriesThePhoneLine) {
  const DCB dcb = win32::PhoneLineDcb(28800);
  EXPECT_EQ(dcb.DCBlength, sizeof dcb);
  EXPECT_EQ(dcb.BaudRate, 28800u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, EVENPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.fBinary, 1u);
  EXPECT_EQ(dcb.fParity, 1u);
  EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
  EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
  EXPECT_EQ(dcb.fOutxCtsFlow | dcb.fOutxDsrFlow | dcb.fDsrSensitivity | dcb.fOutX | dcb.fInX |
                dcb.fErrorChar | dcb.fNull | dcb.fAbortOnError,
            0u);
  EXPECT_NE(dcb.XonChar, dcb.XoffChar) << "SetCommState refuses equal XON and XOFF";
  EXPECT_EQ(win32::DevicePath("COM12"), "\\\\.\\COM12");
}

class WineCom : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* name = std::getenv("VELKANO_PORT_PEER");
    if (!name) GTEST_SKIP() << "needs the far end from wine_com_peer.py";
    com = name;
    Ask("drain");
  }
  void OpenWith(std::uint32_t baud, std::uint32_t intervalMs, std::uint32_t totalMs) {
    ASSERT_TRUE(port->Open(com, baud, intervalMs, totalMs)) << com << ": " << port->LastError();
  }
  Bytes TimedRead(std::size_t count, double& ms) {
    Bytes into(count);
    const auto start = std::chrono::steady_clock::now();
    const long got = port->Read(into);
    ms = MsSince(start);
    EXPECT_GE(got, 0) << port->LastError();
    into.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return into;
  }

  std::string com;
  std::unique_ptr<Port> port = MakeSystemPort();
};

// Opening again and again at alternating speeds, as every phone does (28800 for the boot,
// then a reopen at 115200). Wine 8 sets only the rates of the termios B table: for 28800 it
// tries the UART's custom divisor (TIOCSSERIAL), which a pseudo-terminal lacks, and leaves
// B38400. So 28800 reads back as 38400 here; on Windows the driver takes the DCB's rate.
TEST_F(WineCom, OpensAgainAndAgainAtBothSpeeds) {
  // A line a Linux program left at an exact speed (as the phone simulator sets 28800):
  // Wine cannot report that speed, so the port must not depend on reading the state first.
  Ask("speed 28800");
  for (int round = 0; round < 2; ++round) {
    for (std::uint32_t baud : {28800u, 115200u}) {
      SCOPED_TRACE(baud);
      OpenWith(baud, 20, 100);
      const auto line = Ask("line");  // ispeed ospeed iflag oflag cflag lflag
      ASSERT_EQ(line.size(), 6u);
      // Wine sets the output speed only; the input speed follows it unless a Linux program
      // set one of its own, as above.
      EXPECT_EQ(line[1], baud == 28800 ? "38400" : std::to_string(baud));
      if (round == 0)
        std::printf("[ figures  ] Wine's terminal for %u: speed %s, iflag %s oflag %s cflag %s "
                    "lflag %s (octal)\n",
                    baud, line[1].c_str(), line[2].c_str(), line[3].c_str(), line[4].c_str(),
                    line[5].c_str());
      port->Close();
    }
  }
  EXPECT_FALSE(port->IsOpen());
}

// Each case is opened with time-outs far enough apart that the end of the read shows which
// rule ended it.
TEST_F(WineCom, ReadEndsOnCountIntervalOrTotal) {
  double ms = 0;

  OpenWith(115200, 500, 2000);
  Send({1, 2, 3, 4});
  EXPECT_EQ(TimedRead(4, ms), (Bytes{1, 2, 3, 4}));
  EXPECT_LT(ms, 400);
  std::printf("[ figures  ] count reached: %.2f ms\n", ms);

  OpenWith(115200, 20, 1000);
  Send({5, 6, 7});
  EXPECT_EQ(TimedRead(10, ms), (Bytes{5, 6, 7}));
  EXPECT_GE(ms, 15);
  EXPECT_LT(ms, 500);
  std::printf("[ figures  ] interval (20 ms asked), burst already there: %.2f ms\n", ms);

  Send({8, 9}, 40);
  EXPECT_EQ(TimedRead(10, ms), (Bytes{8, 9}));
  EXPECT_GE(ms, 50);
  EXPECT_LT(ms, 500);
  std::printf("[ figures  ] interval (20 ms asked) after a byte at 40 ms: %.2f ms\n", ms);

  OpenWith(115200, 20, 100);
  EXPECT_TRUE(TimedRead(10, ms).empty());
  EXPECT_GE(ms, 90);
  EXPECT_LT(ms, 400);
  std::printf("[ figures  ] total (100 ms asked), silence: %.2f ms\n", ms);

  Send(Bytes(100, 0x55), 0, 5);  // never an interval gap: only the total ends the read
  const Bytes trickle = TimedRead(1000, ms);
  EXPECT_FALSE(trickle.empty());
  EXPECT_LT(ms, 350);
  std::printf("[ figures  ] total (100 ms asked) during a trickle: %.2f ms, %zu bytes\n", ms,
              trickle.size());
}

TEST_F(WineCom, PurgeInputDropsPendingBytesOnly) {
  OpenWith(115200, 20, 100);
  Send({1, 2, 3, 4, 5});
  Sleep(30);
  port->PurgeInput();
  double ms = 0;
  EXPECT_TRUE(TimedRead(10, ms).empty());

  ASSERT_TRUE(port->Write(Bytes{0x06}));
  port->PurgeInput();
  ASSERT_TRUE(port->Write(Bytes{0xFF, 0xFF, 0xFF, 0x01, 0x04, 0xFA}));
  EXPECT_EQ(Receive(7, 1000), (Bytes{0x06, 0xFF, 0xFF, 0xFF, 0x01, 0x04, 0xFA}));
}

TEST_F(WineCom, EveryByteValuePassesUnchangedBothWays) {
  OpenWith(115200, 20, 1000);
  Bytes all(256);
  std::iota(all.begin(), all.end(), 0);
  Send(all);
  Bytes got;
  while (got.size() < all.size()) {
    Bytes chunk(all.size() - got.size());
    const long n = port->Read(chunk);
    ASSERT_GT(n, 0) << port->LastError();
    got.insert(got.end(), chunk.begin(), chunk.begin() + n);
  }
  EXPECT_EQ(got, all);

  Bytes big(64 * 1024);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  Ask("collect " + std::to_string(big.size()) + " 10000");
  EXPECT_TRUE(port->Write(big)) << port->LastError();
  const auto words = Ask("collected");
  EXPECT_EQ(words.empty() ? Bytes{} : FromHex(words[0]), big);
}

TEST_F(WineCom, ReopenStartsClean) {
  OpenWith(115200, 20, 100);
  ASSERT_TRUE(port->Write(Bytes{0x06}));
  Send({0xAA, 0xBB});
  Sleep(30);
  port->Close();
  EXPECT_EQ(Receive(1, 1000), Bytes{0x06});
  OpenWith(28800, 20, 100);
  Bytes into(10);
  EXPECT_EQ(port->Read(into), 0) << "bytes from before the open must be gone";
}

TEST_F(WineCom, MissingPortFailsWithTheSystemsReason) {
  EXPECT_FALSE(port->Open("COM199", 115200, 20, 100));
  EXPECT_FALSE(port->IsOpen());
  EXPECT_FALSE(port->LastError().empty());
  std::printf("[ figures  ] opening a missing port: \"%s\"\n", port->LastError().c_str());
}

TEST_F(WineCom, IdleReadLoopSleeps) {
  OpenWith(115200, 20, 30);
  const auto cpu0 = Ask("cpu");
  const auto start = std::chrono::steady_clock::now();
  Bytes into(1024);
  int reads = 0;
  while (MsSince(start) < 1000) {
    ASSERT_EQ(port->Read(into), 0);
    ++reads;
  }
  const double wallMs = MsSince(start);
  const auto cpu1 = Ask("cpu");
  ASSERT_FALSE(cpu0.empty() || cpu1.empty());
  const double cpuMs = std::stod(cpu1[0]) - std::stod(cpu0[0]);
  std::printf("[ figures  ] idle reads: %d in %.0f ms (%.2f ms each, 30 asked), CPU of the Wine "
              "processes %.0f ms (%.1f%%)\n",
              reads, wallMs, wallMs / reads, cpuMs, 100 * cpuMs / wallMs);
  EXPECT_LT(cpuMs, wallMs * 0.25) << "an idle read must sleep, not spin";
}

}  // namespace
}  // namespace velkano
