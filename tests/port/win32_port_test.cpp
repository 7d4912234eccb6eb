// The Win32 port under Wine, on a COM port that wine_com_peer.py wires to a pseudo-terminal
// and answers for: what only this back end has (the DCB, Wine's speeds, the line state put
// back). The Port contract both back ends keep is port_contract_test.cpp, in this program
// too. Time limits are safety nets; the printed figures are the measurements.
#include "platform/win32/win32_port.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "link/port.h"
#include "wine_line_peer.h"

namespace velkano {
namespace {

std::vector<std::string> Ask(const std::string& request) { return test::AskWinePeer(request); }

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

// The DCB and the time-outs the port had before are its own again once the flasher has
// closed it: another program on the port finds it as it left it. Seen through a second
// handle; Wine keeps comm time-outs per handle, so only the DCB shows across opens there.
TEST_F(WineCom, CloseRestoresTheLineState) {
  struct Case {
    const char* name;
    DWORD baud;
    BYTE byteSize, parity, stopBits;
  };
  const Case cases[] = {
      // No parity: a pseudo-terminal keeps none, so Wine cannot report it back.
      {"9600 7N2", 9600, 7, NOPARITY, TWOSTOPBITS},
      {"57600 8N1", 57600, 8, NOPARITY, ONESTOPBIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE other = CreateFileA(win32::DevicePath(com).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << win32::ErrorText(GetLastError());
    DCB before = win32::PhoneLineDcb(c.baud);
    before.ByteSize = c.byteSize;
    before.Parity = c.parity;
    before.StopBits = c.stopBits;
    before.fParity = c.parity != NOPARITY;
    ASSERT_TRUE(SetCommState(other, &before)) << win32::ErrorText(GetLastError());
    ASSERT_TRUE(GetCommState(other, &before));  // as the port keeps it
    CloseHandle(other);

    OpenWith(115200, 20, 100);
    EXPECT_EQ(Ask("line")[1], "115200");
    port->Close();

    other = CreateFileA(win32::DevicePath(com).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << win32::ErrorText(GetLastError());
    DCB after{};
    after.DCBlength = sizeof after;
    ASSERT_TRUE(GetCommState(other, &after)) << win32::ErrorText(GetLastError());
    CloseHandle(other);
    EXPECT_EQ(after.BaudRate, before.BaudRate);
    EXPECT_EQ(after.ByteSize, before.ByteSize);
    EXPECT_EQ(after.Parity, before.Parity);
    EXPECT_EQ(after.StopBits, before.StopBits);
    EXPECT_EQ(after.fParity, before.fParity);
    EXPECT_EQ(after.fOutxCtsFlow, before.fOutxCtsFlow);
    EXPECT_EQ(after.fOutX, before.fOutX);
    EXPECT_EQ(after.fInX, before.fInX);
  }
}

}  // namespace
}  // namespace velkano
