// The phone's line settings: checked on the structure itself (a pseudo-terminal keeps the
// speed and the raw mode but drops the parity bit and has no modem lines), then the speed
// as the device reports it. Kernel termios only in this file (no <termios.h>).
#include "platform/posix/line_settings.h"

#include <gtest/gtest.h>

#include "link/port.h"
#include "pty_peer.h"

namespace velkano::posix {
namespace {

constexpr std::uint32_t kSpeeds[] = {28800, 115200};

TEST(LineSettings, EightEvenOneRawWithoutFlowControl) {
  for (std::uint32_t baud : kSpeeds) {
    SCOPED_TRACE(baud);
    const termios2 t = BuildLineSettings(baud);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(t.c_cflag & PARENB);
    EXPECT_FALSE(t.c_cflag & PARODD);
    EXPECT_FALSE(t.c_cflag & CMSPAR);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_TRUE(t.c_cflag & HUPCL) << "modem lines drop on close, as on Windows";
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
    EXPECT_EQ((t.c_cflag >> IBSHIFT) & CBAUD, static_cast<tcflag_t>(BOTHER));
    EXPECT_EQ(t.c_ospeed, baud);
    EXPECT_EQ(t.c_ispeed, baud);

    // A byte with a parity error is delivered as received, as on Windows: INPCK alone would
    // hand it over as 0x00, IGNPAR would drop it, PARMRK would put 0xFF 0x00 before it.
    EXPECT_FALSE(t.c_iflag & INPCK);
    EXPECT_FALSE(t.c_iflag & IGNPAR);
    EXPECT_FALSE(t.c_iflag & PARMRK);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK |
                           IGNPAR | IGNBRK | BRKINT | IUCLC | IMAXBEL),
              0u);
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
  }
}

TEST(LineSettings, DeviceRunsAtTheRequestedSpeedInRawMode) {
  test::PtyPeer peer;
  auto port = MakeSystemPort();
  for (std::uint32_t baud : kSpeeds) {
    SCOPED_TRACE(baud);
    ASSERT_TRUE(port->Open(peer.SlavePath(), baud, 20, 100)) << port->LastError();
    // On a pty master the kernel answers termios requests for the slave.
    termios2 t{};
    ASSERT_EQ(ReadLineSettings(peer.MasterFd(), t), 0);
    EXPECT_EQ(t.c_ospeed, baud);
    EXPECT_EQ(t.c_ispeed, baud);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INPCK | IGNPAR | PARMRK), 0u);
    EXPECT_FALSE(t.c_oflag & OPOST);
    port->Close();
  }
}

}  // namespace
}  // namespace velkano::posix
