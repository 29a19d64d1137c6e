/*
 * Drives the emulated UART through its ports, as a driver would, while a HarnessLine plays the far
 * end of the line and records what it is told. Time moves only when a test advances the machine,
 * so byte times are checked to the nanosecond. Divisor and frame are set by Program; tests that
 * skip it run at the default 9600 8N1, where a byte takes 1041666 ns.
 */
#include "pc/uart8250.h"

#include <gtest/gtest.h>

#include "pc/harness_line.h"

namespace pc {
namespace {

constexpr std::uint16_t kBase = 0x3F8;

// Offsets 0 and 1 reach the divisor only while DLAB is set, so it is set first and dropped by the
// final write of bLcr. Divisor 0x1234 goes out as 0x34, then 0x12.
void Program(std::uint32_t wDivisor, std::uint8_t bLcr) {
  Out(kBase + kUartLineCtrl, kLcrDlab);
  Out(kBase + kUartData, static_cast<std::uint8_t>(wDivisor));
  Out(kBase + kUartIntEnable, static_cast<std::uint8_t>(wDivisor >> 8));
  Out(kBase + kUartLineCtrl, bLcr);
}

TEST(Uart8250, ByteTimeFollowsTheProgrammedDivisorAndFrame) {
  struct Case {
    std::uint32_t wDivisor;
    std::uint8_t bLcr;
    std::uint64_t liByteNs;  // start + data + parity + stop bits at 115200 / divisor
  };
  // clang-format off
  const Case kCases[] = {
      {12, 0x03, 1041666},   // 9600 8N1: 10 bits
      {1,  0x03, 86805},     // 115200 8N1
      {48, 0x1E, 4583333},   // 2400 7E2: 11 bits
      {6,  0x0F, 625000},    // 19200 8O2: 12 bits
      {12, 0x04, 781250},    // 9600 5N1.5: 7.5 bits
  };
  // clang-format on
  for (const Case& c : kCases) {
    Machine m;
    Uart8250 uart(m, kBase, 4);
    HarnessLine line(uart);
    Program(c.wDivisor, c.bLcr);
    EXPECT_EQ(line.Settings().Divisor(), c.wDivisor);
    // The first case equals the default settings, so the line is told nothing; the other cases
    // differ and are told once.
    const bool lChanged = !(line.Settings() == LineSettings{});
    EXPECT_EQ(line.Configured(), lChanged ? 1 : 0) << "told once, after DLAB was cleared";
    m.Advance(1000);
    Out(kBase + kUartData, 'A');
    // 'A' has already moved to the shift register, so 'B' stays in the holding register and both
    // empty bits are clear.
    Out(kBase + kUartData, 'B');
    EXPECT_EQ(In(kBase + kUartLineStatus) & (kLsrThrEmpty | kLsrTxEmpty), 0);
    m.Advance(10 * c.liByteNs);
    ASSERT_EQ(line.SentBytes().size(), 2u);
    EXPECT_EQ(line.SentBytes()[0].liNs, 1000 + c.liByteNs) << int(c.bLcr);
    // 'B' starts when 'A' ends. Each byte time is cut to whole nanoseconds, hence twice liByteNs
    // and not a rounded double.
    EXPECT_EQ(line.SentBytes()[1].liNs, 1000 + 2 * c.liByteNs);
    EXPECT_EQ(In(kBase + kUartLineStatus) & (kLsrThrEmpty | kLsrTxEmpty),
              kLsrThrEmpty | kLsrTxEmpty);
  }
}

TEST(Uart8250, DivisorLatchSharesTheDataAndEnableRegisters) {
  Machine m;
  Uart8250 uart(m, kBase, 4);
  Out(kBase + kUartIntEnable, 0x03);
  Program(0x1234, 0x03);
  // Still 0x03: the high divisor byte written to this offset did not touch the enable bits.
  EXPECT_EQ(In(kBase + kUartIntEnable), 0x03);
  Out(kBase + kUartLineCtrl, 0x83);
  EXPECT_EQ(In(kBase + kUartData), 0x34);
  EXPECT_EQ(In(kBase + kUartIntEnable), 0x12);
  EXPECT_EQ(In(kBase + kUartLineCtrl), 0x83);
  EXPECT_EQ(uart.Settings().BitRate(), 115200u / 0x1234);
}

std::vector<std::uint8_t> gIdent;
void Handler(Regs&) {
  gIdent.push_back(In(kBase + kUartIntIdent));
  Out(kPicCommand, kPicEoi);
}

TEST(Uart8250, InterruptsAreGatedByOut2AndIdentifiedByPriority) {
  Machine m;
  Uart8250 uart(m, kBase, 4);
  HarnessLine line(uart);
  gIdent.clear();
  SetIntVec(8 + 4, Handler);
  Out(kPicMask, 0);
  Out(kBase + kUartIntEnable, kIerData | kIerThre);
  EXPECT_TRUE(gIdent.empty()) << "OUT2 is clear";
  EXPECT_EQ(In(kBase + kUartIntIdent), 0x02) << "but the UART has it pending";
  EXPECT_EQ(In(kBase + kUartIntIdent), 0x01) << "reading the ident took it";
  Out(kBase + kUartIntEnable, kIerData | kIerThre);  // raised again while THR is empty
  // Sets OUT2 among others, which lets the pending cause through and raises the interrupt line.
  Out(kBase + kUartModemCtrl, 0x0F);
  ASSERT_EQ(gIdent.size(), 1u);
  EXPECT_EQ(gIdent[0], 0x02);

  // Received data ranks above the holding register; line status above both.
  Out(kBase + kUartIntEnable, kIerData | kIerLine);
  // With the parity flag the byte raises two causes at once, line status and received data.
  line.Inject("x", kRxParity);
  m.Advance(2000000);
  ASSERT_EQ(gIdent.size(), 2u);
  EXPECT_EQ(gIdent[1], 0x06);
  EXPECT_EQ(In(kBase + kUartLineStatus), kLsrDataReady | kLsrParity | kLsrThrEmpty | kLsrTxEmpty);
  // The interrupt line stayed high from one cause to the next, so the handler was not called
  // again.
  EXPECT_EQ(In(kBase + kUartIntIdent), 0x04) << "the error bits went with the status read";
  EXPECT_EQ(In(kBase + kUartData), 'x');
  EXPECT_EQ(In(kBase + kUartIntIdent), 0x01);
}

TEST(Uart8250, UnreadByteIsOverwrittenWithOverrun) {
  Machine m;
  Uart8250 uart(m, kBase, 4);
  HarnessLine line(uart);
  line.Inject("abc");
  // Three byte times with no read: 'b' overwrites 'a', and 'c' overwrites 'b'.
  m.Advance(3 * 1041666);
  EXPECT_EQ(In(kBase + kUartLineStatus) & (kLsrDataReady | kLsrOverrun),
            kLsrDataReady | kLsrOverrun);
  EXPECT_EQ(In(kBase + kUartLineStatus) & kLsrOverrun, 0);
  EXPECT_EQ(In(kBase + kUartData), 'c');
  EXPECT_EQ(In(kBase + kUartLineStatus) & kLsrDataReady, 0);
}

TEST(Uart8250, ReceivedBytesKeepTheLineRateAndTheDataBits) {
  Machine m;
  Uart8250 uart(m, kBase, 4);
  HarnessLine line(uart);
  Program(48, 0x1A);  // 2400 7E1: 10 bits, 4.1667 ms
  line.Inject("\xC1\xC2", kRxFraming, 5000000);
  // One nanosecond before the first byte is due, counted from its earliest start at 5000000.
  m.AdvanceTo(5000000 + 4166665);
  EXPECT_EQ(In(kBase + kUartLineStatus) & kLsrDataReady, 0);
  m.AdvanceTo(5000000 + 4166666);
  EXPECT_EQ(In(kBase + kUartLineStatus) & (kLsrDataReady | kLsrFraming),
            kLsrDataReady | kLsrFraming);
  // Seven data bits keep 0xC1 & 0x7F = 0x41.
  EXPECT_EQ(In(kBase + kUartData), 0x41);
  m.AdvanceTo(5000000 + 2 * 4166666);
  EXPECT_EQ(In(kBase + kUartData), 0x42);
}

TEST(Uart8250, LoopbackReturnsSentBytesAndModemOutputs) {
  Machine m;
  Uart8250 uart(m, kBase, 4);
  HarnessLine line(uart);
  Out(kBase + kUartModemCtrl, kMcrLoop | kMcrRts | kMcrOut2);
  // RTS comes back as CTS and OUT2 as DCD; DTR and OUT1 are clear, so DSR and RI are too.
  EXPECT_EQ(In(kBase + kUartModemStatus) & 0xF0, kMsrCts | kMsrDcd);
  Out(kBase + kUartData, 0x5A);
  m.Advance(2000000);
  EXPECT_TRUE(line.SentBytes().empty());
  EXPECT_EQ(In(kBase + kUartData), 0x5A);
  EXPECT_EQ(line.ModemCtrl(), kMcrLoop | kMcrRts | kMcrOut2);
}

TEST(Uart8250, ModemStatusDeltasLatchUntilRead) {
  Machine m;
  Uart8250 uart(m, kBase, 4);
  EXPECT_EQ(In(kBase + kUartModemStatus), kMsrCts | kMsrDsr | kMsrDcd);
  uart.SetModemInputs(kMsrDsr);
  // CTS and DCD dropped, giving deltas 0x01 and 0x08; DSR did not change, so 0x02 stays clear.
  EXPECT_EQ(In(kBase + kUartModemStatus), kMsrDsr | 0x01 | 0x08);
  EXPECT_EQ(In(kBase + kUartModemStatus), kMsrDsr);
}

}  // namespace
}  // namespace pc
