/*
 * These tests drive the serial service on an emulated PC whose clock moves only when a test or a
 * waiting call advances it. Parameters are parsed into the global state g, pInstall programs a
 * UART from it and hooks the interrupt vectors, and service calls then meet the interrupt handler
 * at the receive and transmit rings. Because g outlives an installation, ResetState has to come
 * before a fresh parse. The results are read back from registers, g, the UART, the interrupt mask
 * and the far end of the line.
 */
#include "serial/serlink.h"

#include <gtest/gtest.h>

#include "serial/tests/driver_fixture.h"

namespace serlink {
namespace {

using testing::Driver;
using testing::gPrevious;

// Parameters are positional: port, interrupt, rate, data bits, stop bits, parity. A rate of 0,
// -300, 200000 or "fast" falls back to 9600, while 1 and 115200 are accepted. For the last three
// the first character decides, without regard to case, so "5x" gives '5' and "odd" gives 'O'; an
// unusable one such as "9" gives the default. A numeric port is channel 4 and has no default
// interrupt, hence the 0.
TEST(Parameters, DefaultsAndRanges) {
  struct Case {
    std::vector<std::string> asParam;
    std::uint16_t wKanal;
    std::uint16_t wAdr;
    std::uint8_t bIrq;
    std::int32_t liBoud;
    char cLength, cStop, cParity;
  };
  // clang-format off
  const Case kCases[] = {
      {{"COM2"},                              1, 0,     3, 9600,   '8', '1', 'N'},
      {{"com1"},                              0, 0,     4, 9600,   '8', '1', 'N'},
      {{"Com3"},                              2, 0,     4, 9600,   '8', '1', 'N'},
      {{"COM4"},                              3, 0,     3, 9600,   '8', '1', 'N'},
      {{"COM1", "4", "19200", "8", "1", "N"}, 0, 0,     4, 19200,  '8', '1', 'N'},
      {{"COM1", "4", "2400", "7", "2", "E"},  0, 0,     4, 2400,   '7', '2', 'E'},
      {{"COM1", "3", "0"},                    0, 0,     3, 9600,   '8', '1', 'N'},
      {{"COM1", "3", "200000"},               0, 0,     3, 9600,   '8', '1', 'N'},
      {{"COM1", "3", "-300"},                 0, 0,     3, 9600,   '8', '1', 'N'},
      {{"COM1", "3", "fast"},                 0, 0,     3, 9600,   '8', '1', 'N'},
      {{"COM1", "3", "115200", "5x", "2s", "odd"}, 0, 0, 3, 115200, '5', '2', 'O'},
      {{"COM1", "3", "1", "9", "3", "e"},     0, 0,     3, 1,      '8', '1', 'E'},
      {{"COM1", "x"},                         0, 0,     0, 9600,   '8', '1', 'N'},
      {{"$3F8", "4"},                         4, 0x3F8, 4, 9600,   '8', '1', 'N'},
      {{"1016"},                              4, 1016,  0, 9600,   '8', '1', 'N'},
      {{"0", "3"},                            4, 0,     3, 9600,   '8', '1', 'N'},
      {{"65535", "255"},                      4, 65535, 255, 9600, '8', '1', 'N'},
  };
  // clang-format on
  for (const Case& c : kCases) {
    // g still holds the previous row's values, which could otherwise pass for this row's defaults.
    ResetState();
    std::string sError;
    ASSERT_EQ(pRevezmiParamtry(c.asParam, &sError), Request::kInstall) << c.asParam[0];
    EXPECT_EQ(g.wCislo_Kanalu, c.wKanal) << c.asParam[0];
    EXPECT_EQ(g.wAdr, c.wAdr) << c.asParam[0];
    EXPECT_EQ(g.bIrq, c.bIrq) << c.asParam[0];
    EXPECT_EQ(g.liBoud, c.liBoud) << c.asParam[0];
    EXPECT_EQ(g.cLength, c.cLength) << c.asParam[0];
    EXPECT_EQ(g.cStop, c.cStop) << c.asParam[0];
    EXPECT_EQ(g.cParity, c.cParity) << c.asParam[0];
  }
}

// Unlike a bad rate, a port or interrupt number out of range stops the parse. The message repeats
// the text as typed, so $10000 (65536, one too many) is shown in hexadecimal. Without the $, "3F8"
// is not taken as an address.
TEST(Parameters, NumericErrorsNameTheParameter) {
  struct Case {
    std::vector<std::string> asParam;
    const char* sError;
  };
  // clang-format off
  const Case kCases[] = {
      {{"65536"},          "port address 65536: out of range 0..65535"},
      {{"$10000"},         "port address $10000: out of range 0..65535"},
      {{"-1"},             "port address -1: out of range 0..65535"},
      {{"COM1", "256"},    "interrupt number 256: out of range 0..255"},
      {{"COM2", "-3"},     "interrupt number -3: out of range 0..255"},
      {{"COM5"},           "port \"COM5\": neither COM1..COM4 nor an address (decimal, or hexadecimal after $)"},
      {{"3F8"},            "port \"3F8\": neither COM1..COM4 nor an address (decimal, or hexadecimal after $)"},
  };
  // clang-format on
  for (const Case& c : kCases) {
    ResetState();
    std::string sError;
    EXPECT_EQ(pRevezmiParamtry(c.asParam, &sError), Request::kError) << c.asParam[0];
    EXPECT_EQ(sError, c.sError);
  }
  std::string sError;
  EXPECT_EQ(pRevezmiParamtry({}, &sError), Request::kBanner);
  // The help switch wins even when a valid port follows it.
  EXPECT_EQ(pRevezmiParamtry({"/?", "COM1"}, &sError), Request::kHelp);
}

// Both texts are compared byte for byte, including the blank after "parita" and the empty last
// line.
TEST(Texts, BannerAndHelp) {
  EXPECT_EQ(Banner(),
            "Program SERLINK Version 1.0\n"
            "Obbsluhha serioveho kanalu pres HW prerusni\n"
            "Use /? for help.\n"
            "\n");
  EXPECT_EQ(Help(),
            "Program SERLINK\n"
            "\n"
            "Sintaxe :\n"
            "\n"
            "  SERLINK <COMx> [<IRXx> <BITn> <STOPn> <PARITY> ]\n"
            "\n"
            " <COMx>     COM1 COM2  nebo adresa v hexa\n"
            " <IRXx>     cislo HW preruseni\n"
            " <BITn>     5 6 7 8  datovych bitu\n"
            " <STOPn>    1 2 stop bity\n"
            " <PARITY>   E O N parita \n"
            "\n");
}

// What the UART, the 8259A and the vectors hold after installation.
struct Programmed {
  std::vector<std::string> asParam;
  // Points at a fixture UART only to say which port is meant; the test maps it to the UART of its
  // own machine.
  pc::Uart8250* pUart;  // null: none programmed
  // 115200 divided by the rate: 2400 gives 48, and 300 gives 384.
  std::uint16_t wDivisor;
  // Bits 0-1 hold the data bits minus 5, bit 2 selects two stop bits, bit 3 turns parity on and
  // bit 4 makes it even. For 7, 2, E that is 2 + 4 + 8 + 16 = 0x1E.
  std::uint8_t bLcr;
  int iIrq;
};

// A row without a usable interrupt line (5, or the 0 that "x" and a bare $3F8 lead to) makes
// pInstall return 1 and leave the hardware as it was, yet the service vector is hooked all the
// same.
TEST_F(Driver, InstallationProgramsTheUartOrLeavesItAlone) {
  const Programmed kCases[] = {
      {{"COM2"}, &com2_, 12, 0x03, 3},
      {{"COM1", "4", "19200", "8", "1", "N"}, &com1_, 6, 0x03, 4},
      {{"COM1", "4", "2400", "7", "2", "E"}, &com1_, 48, 0x1E, 4},
      {{"COM1", "4", "0"}, &com1_, 12, 0x03, 4},
      {{"COM1", "4", "200000"}, &com1_, 12, 0x03, 4},
      {{"COM1", "3", "115200", "8", "1", "O"}, &com1_, 1, 0x0B, 3},
      {{"0", "3", "300", "5"}, &com2_, 384, 0x00, 3},
      {{"$3F8", "4"}, &com1_, 12, 0x03, 4},
      {{"COM1", "5"}, nullptr, 0, 0, 0},
      {{"COM1", "x"}, nullptr, 0, 0, 0},
      {{"$3F8"}, nullptr, 0, 0, 0},  // a numeric port has no default line
  };
  for (const Programmed& c : kCases) {
    // Each row gets its own machine, so a mask or vector set by an earlier row cannot satisfy the
    // checks of this one.
    pc::Machine m;
    pc::Uart8250 com1(m, 0x3F8, 4), com2(m, 0x2F8, 3);
    pc::Uart8250* pUart = c.pUart == &com1_ ? &com1 : c.pUart == &com2_ ? &com2 : nullptr;
    ResetState();
    // This must precede pInstall, which saves the vector it finds as the service to pass calls on
    // to.
    pc::SetIntVec(INT_SERIAL, testing::PreviousService);
    std::string sError;
    ASSERT_EQ(pRevezmiParamtry(c.asParam, &sError), Request::kInstall);
    EXPECT_EQ(pInstall(), pUart ? 0 : 1) << c.asParam[0];
    EXPECT_EQ(pc::GetIntVec(INT_SERIAL), pObsluhaInt14) << "installed in every case";
    EXPECT_EQ(g.OLD_Vektor_Int14, testing::PreviousService);
    if (pUart == nullptr) {
      EXPECT_EQ(m.PicMask(), pc::kBiosPicMask);
      EXPECT_EQ(com1.InterruptEnable(), 0);
      EXPECT_EQ(com1.ModemCtrl(), 0);
      EXPECT_EQ(com2.ModemCtrl(), 0);
      EXPECT_EQ(pc::GetIntVec(8 + 3), nullptr);
      EXPECT_EQ(pc::GetIntVec(8 + 4), nullptr);
      continue;
    }
    EXPECT_EQ(pUart->Settings().Divisor(), c.wDivisor) << c.asParam[0];
    EXPECT_EQ(pUart->Settings().bLineCtrl, c.bLcr) << c.asParam[0];
    EXPECT_EQ(pUart->InterruptEnable(), 0x03);
    EXPECT_EQ(pUart->ModemCtrl(), 0x0F);
    // Only the bit of the chosen line is cleared; IRQ 4, for example, clears 0x10 and the other
    // lines keep their state.
    EXPECT_EQ(m.PicMask(), pc::kBiosPicMask & ~(1 << c.iIrq));
    // The first interrupt controller's lines start at vector 8, so IRQ 4 arrives at vector 12.
    EXPECT_EQ(pc::GetIntVec(static_cast<std::uint8_t>(8 + c.iIrq)), pIR_8250);
    EXPECT_EQ(g.OLD_8259A_Maska_IRQ, pc::kBiosPicMask);
    EXPECT_EQ(g.I_8259A_Maska_IRQ, 1 << c.iIrq);
  }
}

TEST_F(Driver, BaseAddressComesFromTheBiosDataArea) {
  pc::Uart8250 com3(m_, 0x3E8, 4);
  // Segment 0x40 starts with one word per port, COM1 at offset 0, COM2 at 2 and COM3 at 4.
  m_.PokeW(0x40, 2, 0x3E8);  // this PC's COM2 sits where COM3 usually does
  EXPECT_EQ(Install({"COM2", "4"}), 0);
  EXPECT_EQ(g.ADRESA_8250, 0x3E8);
  EXPECT_EQ(com3.ModemCtrl(), 0x0F);
  m_.PokeW(0x40, 4, 0);
  ResetState();
  EXPECT_EQ(Install({"COM3"}), 1) << "no COM3 in the BIOS data area";
}

TEST_F(Driver, ProgrammingLeavesTheUartReadyAndSavesWhatItFound) {
  // Left by someone before: 1200 bit/s 8N1, some enables, a byte received
  // and not read (so an interrupt would be due once enabled).
  pc::Out(0x3FB, pc::kLcrDlab);
  // While DLAB is set, 0x3F8 and 0x3F9 reach the divisor latch: 0x60 is 96, and 115200 / 96 is
  // 1200 bit/s.
  pc::Out(0x3F8, 0x60);
  pc::Out(0x3F9, 0x00);
  // This also clears DLAB, so that the next write to 0x3F9 reaches the interrupt enables and not
  // the divisor's high byte.
  pc::Out(0x3FB, 0x1B);
  pc::Out(0x3F9, 0x05);
  pc::Out(0x3FC, 0x01);
  line1_.Inject("?");
  // About 10.4 ms, enough for one character at 1200 bit/s, where even 11 bits take only 9.2 ms.
  m_.Advance(10 * 1041666);
  // Without a byte really waiting, the later checks that it was cleared would prove nothing.
  ASSERT_NE(pc::In(0x3FD) & pc::kLsrDataReady, 0);

  ASSERT_EQ(Install({"COM1", "4", "2400", "7", "2", "E"}), 0);
  EXPECT_EQ(com1_.Settings().Divisor(), 48u);
  EXPECT_EQ(com1_.Settings().bLineCtrl, 0x1E) << "7 data bits, 2 stop bits, even, DLAB clear";
  EXPECT_EQ(line1_.Settings(), com1_.Settings()) << "the line side was told";
  EXPECT_EQ(com1_.InterruptEnable(), pc::kIerData | pc::kIerThre);
  EXPECT_EQ(com1_.ModemCtrl(), pc::kMcrDtr | pc::kMcrRts | pc::kMcrOut1 | pc::kMcrOut2);
  EXPECT_EQ(pc::In(0x3FD) & pc::kLsrDataReady, 0) << "the clearing reads took the old byte";
  EXPECT_EQ(m_.PicMask(), pc::kBiosPicMask & ~0x10);
  EXPECT_EQ(m_.InterruptsTaken(), 0u) << "nothing was pending when the line was unmasked";
  EXPECT_EQ(Call(FN_RECEIVE).ax, 0x0100) << "the old byte is not in the ring";
  EXPECT_EQ(g.OLD_Reg_Rizeni_Linky, 0x1B);
  // Reading this needs DLAB set, and reading the enables needs it clear. In the wrong state 0x3F8
  // would give the receive buffer, and 0x3F9 the divisor's high byte 0 instead of 0x05.
  EXPECT_EQ(g.OLD_DELITEL_8250, 0x60);
  EXPECT_EQ(g.OLD_Reg_Povoleni_IR, 0x05);
  EXPECT_EQ(g.OLD_Reg_Rizeni_Modemu, 0x01);
  EXPECT_EQ(g.OLD_8259A_Maska_IRQ, pc::kBiosPicMask);
}

// The value 0x0100 has two meanings: from FN_RECEIVE it says that the ring is empty, while in the
// status the same bit says that a byte is waiting. A successful receive has zero in AH.
TEST_F(Driver, StatusAndReceive) {
  ASSERT_EQ(Install({"COM1"}), 0);
  EXPECT_EQ(Call(FN_STATUS).ax, 0x6000);
  const std::uint64_t liBefore = m_.NowNs();
  EXPECT_EQ(Call(FN_RECEIVE).ax, 0x0100);
  EXPECT_EQ(m_.NowNs(), liBefore) << "an empty ring answers at once";
  line1_.Inject("\xA5");
  // One character at 9600 bit/s: start, 8 data and stop bits, 10 / 9600 s or 1041666 ns.
  m_.Advance(1041666);
  EXPECT_EQ(Call(FN_STATUS).ax, 0x6100);
  EXPECT_EQ(Call(FN_RECEIVE).ax, 0x00A5);
  EXPECT_EQ(Call(FN_RECEIVE).ax, 0x0100);
  EXPECT_EQ(Call(FN_STATUS).ax, 0x6000);
  EXPECT_TRUE(gPrevious.empty());
}

TEST_F(Driver, SendQueuesAndTheInterruptTransmits) {
  ASSERT_EQ(Install({"COM1", "4", "19200"}), 0);
  const std::uint64_t liStart = m_.NowNs();
  for (char c : std::string("ABC")) EXPECT_EQ(Call(FN_SEND, static_cast<std::uint8_t>(c)).ax, 0);
  EXPECT_EQ(Call(FN_STATUS).ax & 0xFF00, 0x2000) << "bytes wait: not empty, not full";
  const pc::Regs r = Call(FN_TX_STATE);
  // BX is the ring's filling position and CX its emptying position; DX is 1 while a byte still
  // waits and 0 once the two agree.
  EXPECT_EQ(r.bx, 3);
  EXPECT_EQ(r.cx, 2) << "two bytes went to the UART at once (shift and holding register)";
  EXPECT_EQ(r.dx, 1);
  m_.Advance(10 * 520833);
  EXPECT_EQ(line1_.SentText(), "ABC");
  EXPECT_EQ(line1_.SentBytes()[0].liNs, liStart + 520833);
  // The third byte ends exactly three character times after the start, so the handler refills the
  // UART without a gap on the line.
  EXPECT_EQ(line1_.SentBytes()[2].liNs, liStart + 3 * 520833);
  const pc::Regs s = Call(FN_TX_STATE);
  EXPECT_EQ(s.bx, 3);
  EXPECT_EQ(s.cx, 3);
  EXPECT_EQ(s.dx, 0);
  EXPECT_EQ(com1_.InterruptEnable(), 0x01) << "the transmit interrupt goes off with the last byte";
  EXPECT_EQ(Call(FN_STATUS).ax, 0x6000);
}

// With the time-out byte at 1 the wait is 45 timer ticks, and the call gives up only once more
// than 45 have passed, hence 46 or 47. With 2 it is 90, hence at least 91.
TEST_F(Driver, FullTransmitRingTimesOutAfter45TimesTheTimeOutByte) {
  ASSERT_EQ(Install({"COM1"}), 0);
  pc::Out(0x21, 0xFF);  // no interrupts: nothing leaves the ring
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(Call(FN_SEND, static_cast<std::uint8_t>(i)).ax, 0) << i;
  // Neither the room bit 0x2000 nor the empty bit 0x4000 is set.
  EXPECT_EQ(Call(FN_STATUS).ax, 0x0000) << "full";
  const std::uint16_t wTicks = pc::MemW(0, 0x46C);
  EXPECT_EQ(Call(FN_SEND, 0x55).ax, 0x8000);
  // The cast keeps the difference right when the low word of the tick count wraps past 65535.
  const int iWaited = static_cast<std::uint16_t>(pc::MemW(0, 0x46C) - wTicks);
  EXPECT_GE(iWaited, 46);
  EXPECT_LE(iWaited, 47);
  EXPECT_EQ(g.wTimeOutT, 0x8000);
  EXPECT_EQ(Call(FN_STATUS).ax, 0x8000);

  // A longer time-out byte waits longer; received data shows in the answer.
  m_.PokeB(0, 0x47C, 2);
  line1_.Inject("z");
  const std::uint16_t wTicks2 = pc::MemW(0, 0x46C);
  EXPECT_EQ(Call(FN_SEND, 0x55).ax, 0x8000);  // the line is masked: the byte stays in the UART
  EXPECT_GE(static_cast<std::uint16_t>(pc::MemW(0, 0x46C) - wTicks2), 91);

  // Transmission again: the time-out bit stays until a send succeeds.
  pc::Out(0x21, pc::kBiosPicMask & ~0x10);
  m_.Advance(1041666);
  EXPECT_EQ(Call(FN_STATUS).ax & 0x8000, 0x8000);
  EXPECT_EQ(Call(FN_SEND, 0x66).ax, 0);
  EXPECT_EQ(Call(FN_STATUS).ax & 0x8000, 0);
  m_.Advance(1100ull * 1041666);
  // The 1024 queued bytes and 0x66: the two sends of 0x55 that timed out left nothing in the ring.
  ASSERT_EQ(line1_.SentBytes().size(), 1025u);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(line1_.SentBytes()[i].b, static_cast<std::uint8_t>(i));
  EXPECT_EQ(line1_.SentBytes()[1024].b, 0x66);
}

// Port number 4 in DX addresses a numeric port. Had the wait used COM2's entry of 1, it would last
// some 46 ticks and break the limit of 2.
TEST_F(Driver, NumericPortTimesOutWithCom1sByte) {
  ASSERT_EQ(Install({"$2F8", "3"}), 0);
  pc::Out(0x21, 0xFF);
  m_.PokeB(0, 0x47C, 0);  // COM1's entry; COM2's stays 1
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(Call(FN_SEND, 0, 4).ax, 0);
  const std::uint16_t wTicks = pc::MemW(0, 0x46C);
  EXPECT_EQ(Call(FN_SEND, 0, 4).ax, 0x8000);
  EXPECT_LE(static_cast<std::uint16_t>(pc::MemW(0, 0x46C) - wTicks), 2);
}

TEST_F(Driver, OtherPortsAndFunctionsGoToThePreviousService) {
  ASSERT_EQ(Install({"COM1"}), 0);
  const pc::Regs r = Call(FN_SEND, 0x41, 1);
  ASSERT_EQ(gPrevious.size(), 1u);
  EXPECT_EQ(gPrevious[0].ax, 0x0141);
  EXPECT_EQ(gPrevious[0].dx, 1);
  EXPECT_EQ(r.ax, 0xBEEF);
  EXPECT_EQ(r.bx, 0x0B0B) << "only AX comes back from the previous service";
  EXPECT_EQ(r.cx, 0x0C0C);
  EXPECT_EQ(r.dx, 1);
  for (std::uint8_t bAh : {4, 9, 0x20, 0xFF}) {
    EXPECT_EQ(Call(bAh, 0x12, 0).ax, 0xBEEF) << int(bAh);
  }
  EXPECT_EQ(gPrevious.size(), 5u);
  // These functions are answered here without being passed on, and the registers come back as they
  // went in.
  for (std::uint8_t bAh : {0, 7, 8}) {
    const pc::Regs s = Call(bAh, 0x12, 0);
    EXPECT_EQ(s.ax, bAh << 8 | 0x12) << int(bAh);
    EXPECT_EQ(s.bx, 0x0B0B);
    EXPECT_EQ(s.cx, 0x0C0C);
  }
  EXPECT_EQ(gPrevious.size(), 5u);
  EXPECT_TRUE(line1_.SentBytes().empty());
}

TEST_F(Driver, RingStateFunctions) {
  ASSERT_EQ(Install({"COM2"}), 0);
  line2_.Inject("abc");
  m_.Advance(3 * 1041666);
  Call(FN_RECEIVE, 0, 1);
  const pc::Regs r = Call(FN_RX_STATE, 0, 1);
  EXPECT_EQ(r.bx, 3);
  EXPECT_EQ(r.cx, 1);
  EXPECT_EQ(r.ax, 0x0500);
  // DX keeps the port number here, unlike in FN_TX_STATE; two bytes are still in the ring.
  EXPECT_EQ(r.dx, 1);
}

TEST_F(Driver, PurgeEmptiesTheReceiveRingOfItsPortOnly) {
  ASSERT_EQ(Install({"COM2"}), 0);
  line2_.Inject("old");
  m_.Advance(3 * 1041666);
  EXPECT_EQ(Call(FN_PURGE_INPUT, 0, 1).ax, 0);
  EXPECT_EQ(Call(FN_STATUS, 0, 1).ax, 0x6000);
  EXPECT_EQ(Call(FN_RECEIVE, 0, 1).ax, 0x0100);
  line2_.Inject("n");
  m_.Advance(1041666);
  // A byte arriving after the purge is read back correctly, so the purge leaves the ring's two
  // positions consistent.
  EXPECT_EQ(Call(FN_RECEIVE, 0, 1).ax, 'n');
  EXPECT_TRUE(gPrevious.empty());
  EXPECT_EQ(Call(FN_PURGE_INPUT, 0, 0).ax, 0xBEEF) << "COM1 is the previous service's";
  ASSERT_EQ(gPrevious.size(), 1u);
  EXPECT_EQ(gPrevious[0].Ah(), FN_PURGE_INPUT);
}

TEST_F(Driver, LineErrorsAreCountedAndOverrunDropsTheByte) {
  ASSERT_EQ(Install({"COM1"}), 0);
  line1_.Inject("f", pc::kRxFraming);
  line1_.Inject("p", pc::kRxParity);
  line1_.Inject("b", pc::kRxFraming | pc::kRxParity);
  m_.Advance(3 * 1041666);
  // The bytes "f" and "b" carry framing errors, "p" and "b" parity errors; one byte can raise both
  // counters.
  EXPECT_EQ(g.Count_Err_Stop, 2);
  EXPECT_EQ(g.Count_Err_Pare, 2);
  EXPECT_EQ(g.Count_Err_Owerflov, 0);
  EXPECT_EQ(Call(FN_RECEIVE).ax, 'f') << "framing and parity errors keep their byte";
  EXPECT_EQ(Call(FN_RECEIVE).ax, 'p');
  EXPECT_EQ(Call(FN_RECEIVE).ax, 'b');

  // Interrupts off while two bytes arrive: the second overwrites the first.
  pc::Cli();
  line1_.Inject("12");
  m_.Advance(2 * 1041666);
  // The pending interrupt is taken now. The handler finds the overrun mark with "2", so neither
  // byte reaches the ring.
  pc::Sti();
  EXPECT_EQ(g.Count_Err_Owerflov, 1);
  EXPECT_EQ(Call(FN_RECEIVE).ax, 0x0100) << "the byte of an overrun is dropped";

  // The counters are bytes and wrap.
  for (int i = 0; i < 255; ++i) line1_.Inject("x", pc::kRxFraming);
  m_.Advance(256ull * 1041666);
  // 2 from before plus 255 makes 257, which a byte holds as 1.
  EXPECT_EQ(g.Count_Err_Stop, 1);
}

TEST_F(Driver, FullReceiveRingDropsFurtherBytes) {
  ASSERT_EQ(Install({"COM1", "4", "115200"}), 0);
  std::string sData;
  // The step of 7 gives 256 different values before repeating, so a lost or swapped neighbour
  // shows up.
  for (int i = 0; i < 1100; ++i) sData.push_back(static_cast<char>(i * 7));
  line1_.Inject(sData);
  m_.Advance(1100ull * 86806);
  // The handler goes on reading the UART when the ring is full, so the 76 surplus bytes vanish
  // without being counted as overruns.
  EXPECT_EQ(g.Count_Err_Owerflov, 0);
  for (int i = 0; i < 1024; ++i) {
    ASSERT_EQ(Call(FN_RECEIVE).ax, static_cast<std::uint8_t>(sData[i])) << i;
  }
  EXPECT_EQ(Call(FN_RECEIVE).ax, 0x0100);
}

}  // namespace
}  // namespace serlink
