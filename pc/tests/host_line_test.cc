/*
 * Tests the host tty line with a pseudo-terminal as the serial port: the driver's side goes
 * through Out and In, the far end through the master descriptor. Emulated time moves only by
 * Advance, while the poll timeouts run in host time. In each test the line is declared after the
 * UART and so destroyed before it, which matters because closing the line still calls the UART.
 */
#include "pc/host_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "dos/tests/pty_pair.h"

namespace pc {
namespace {

using Pty = dos::testing::PtyPair;

TEST(HostTtyLine, TtyFollowsWhatTheDriverProgrammed) {
  Pty pty;
  ASSERT_FALSE(pty.path().empty());
  Machine m;
  Uart8250 uart(m, 0x3F8, 4);
  HostTtyLine line;
  std::string sError;
  ASSERT_TRUE(line.Open(pty.path(), uart, &sError)) << sError;
  Out(0x3FB, 0x80);
  // Divisor 48 gives 115200 / 48 = 2400 bit/s; the tty is set only when the last write clears
  // DLAB.
  Out(0x3F8, 48);
  Out(0x3F9, 0);
  Out(0x3FB, 0x1E);  // 2400 bit/s, 7 data bits, even parity, 2 stop bits
  termios t{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), B2400);  // a pseudo-terminal keeps no framing
  EXPECT_EQ(t.c_lflag & ICANON, 0u);
}

TEST(HostTtyLine, FramingOfTheTermios) {
  struct Case {
    std::uint32_t wDivisor;
    std::uint8_t bLcr;
    speed_t speed;
    tcflag_t cflag;  // of CSIZE, CSTOPB, PARENB, PARODD, CMSPAR
  };
  // clang-format off
  const Case kCases[] = {
      {12, 0x03, B9600,   CS8},
      {48, 0x1E, B2400,   CS7 | CSTOPB | PARENB},
      {6,  0x0B, B19200,  CS8 | PARENB | PARODD},
      {1,  0x2A, B115200, CS7 | PARENB | PARODD | CMSPAR},
      {7,  0x00, B19200,  CS5},  // 16457 bit/s: the nearest host speed
  };
  // clang-format on
  for (const Case& c : kCases) {
    termios base{};
    // The base starts with line editing and echo on, so the last check shows that they are taken
    // out.
    base.c_lflag = ICANON | ECHO;
    const termios t = HostTtyLine::MakeTermios(base, LineSettings{c.wDivisor, c.bLcr});
    EXPECT_EQ(::cfgetospeed(&t), c.speed) << int(c.bLcr);
    EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | PARENB | PARODD | CMSPAR), c.cflag) << int(c.bLcr);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
  }
}

TEST(HostTtyLine, BytesCrossBothWays) {
  Pty pty;
  ASSERT_FALSE(pty.path().empty());
  Machine m;
  Uart8250 uart(m, 0x3F8, 4);
  HostTtyLine line;
  std::string sError;
  ASSERT_TRUE(line.Open(pty.path(), uart, &sError)) << sError;
  Out(0x3F8, 'Q');
  // Longer than the 1041666 ns that one byte takes at the default 9600 bit/s, so the byte has left
  // the UART.
  m.Advance(2000000);
  char c = 0;
  pollfd p{pty.master(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  ASSERT_EQ(::read(pty.master(), &c, 1), 1);
  EXPECT_EQ(c, 'Q');

  ASSERT_EQ(::write(pty.master(), "hi", 2), 2);
  pollfd q{line.Fd(), line.Events(0), 0};
  ASSERT_EQ(::poll(&q, 1, 2000), 1);
  line.Pump(q.revents, 0);
  // Both bytes still wait here, as no emulated time has passed since Pump queued them; each
  // Advance below lands exactly one.
  EXPECT_EQ(uart.ReceiveBacklog(), 2u);
  m.Advance(1041666);
  EXPECT_EQ(In(0x3F8), 'h');
  m.Advance(1041666);
  EXPECT_EQ(In(0x3F8), 'i');
}

TEST(HostTtyLine, MissingDeviceIsNamed) {
  Machine m;
  Uart8250 uart(m, 0x3F8, 4);
  HostTtyLine line;
  std::string sError;
  EXPECT_FALSE(line.Open("/nonexistent/ttyS9", uart, &sError));
  EXPECT_NE(sError.find("/nonexistent/ttyS9"), std::string::npos);
  // This path exists but is no terminal, so it fails for a different reason than the missing one.
  EXPECT_FALSE(line.Open("/dev/null", uart, &sError));
  EXPECT_NE(sError.find("not a serial port"), std::string::npos);
}

}  // namespace
}  // namespace pc
