/*
 * Checks the emulated machine through the port, memory and interrupt calls that driver code uses:
 * bus, BIOS data area, interrupt controller, software interrupts and the choice of the current
 * machine. Each test builds its own Machine, and the free functions act on the newest one.
 * Handlers get no test context, so they report through globals, which outlive a test; the
 * interrupt list is therefore cleared before it is counted.
 */
#include "pc/pc.h"

#include <gtest/gtest.h>

#include <vector>

namespace pc {
namespace {

// A device with one interrupt output on a chosen line.
class Wire : public Device {
 public:
  // Claims ports 0x300 and 0x301. A read returns the port's low byte, so 0x301 gives 0x01; a
  // nonzero write raises the line and zero drops it.
  Wire(Machine& m, int iLine) : m_(m), iLine_(iLine) { m_.Attach(*this, 0x300, 2); }
  std::uint8_t In(std::uint16_t wPort) override { return static_cast<std::uint8_t>(wPort); }
  void Out(std::uint16_t, std::uint8_t b) override { m_.SetIrqLevel(iLine_, b != 0); }

 private:
  Machine& m_;
  int iLine_;
};

std::vector<int> gTaken;
// Starts true, so a false seen later proves that the handler ran and stored it.
bool gIfInHandler = true;
void Line3(Regs&) {
  gTaken.push_back(3);
  gIfInHandler = Machine::Current().InterruptFlag();
  Out(kPicCommand, kPicEoi);
}
void Line4NoEoi(Regs&) {
  gTaken.push_back(4);
}

TEST(Machine, BusAnswersFfWhereNothingIsMapped) {
  Machine m;
  Wire w(m, 3);
  EXPECT_EQ(In(0x301), 0x01);
  EXPECT_EQ(In(0x302), 0xFF);
  EXPECT_EQ(In(0x2F8), 0xFF);
  EXPECT_EQ(In(kPicMask), kBiosPicMask);
}

TEST(Machine, BiosDataAreaHoldsPortsTimeOutsAndTicks) {
  Machine m;
  EXPECT_EQ(MemW(0x40, 0), 0x3F8);
  EXPECT_EQ(MemW(0x40, 2), 0x2F8);
  EXPECT_EQ(MemW(0, 0x404), 0x3E8);  // the same cells through segment 0
  EXPECT_EQ(MemW(0x40, 6), 0x2E8);
  EXPECT_EQ(MemB(0, 0x47C), 1);
  EXPECT_EQ(MemW(0, 0x46C), 0);
  m.Advance(54 * 1000000);
  EXPECT_EQ(MemW(0, 0x46C), 0);  // a tick is 54.9 ms
  m.Advance(1000000);
  EXPECT_EQ(MemW(0, 0x46C), 1);
  // Brings the total to one hour: 65543 ticks, or 0x10007, so the low word is 7 and the high word
  // 1.
  m.Advance(3600 * kNsPerSecond - 55000000);
  EXPECT_EQ(MemW(0x40, 0x6C), 65543 & 0xFFFF);
  EXPECT_EQ(MemW(0x40, 0x6E), 1);
  m.SetTickBase(kTicksPerDay - 1);
  EXPECT_EQ(MemW(0x40, 0x6C), 65542 & 0xFFFF);  // past midnight the count starts again
}

TEST(Machine, PicDeliversUnmaskedLinesWhileTheFlagIsSet) {
  Machine m;
  Wire w(m, 3);
  gTaken.clear();
  SetIntVec(8 + 3, Line3);
  Out(0x300, 1);
  EXPECT_TRUE(gTaken.empty()) << "line 3 is masked by the BIOS";
  EXPECT_EQ(m.PicRequests() & 0x08, 0x08) << "the edge is latched";
  Cli();
  Out(kPicMask, kBiosPicMask & ~0x08);
  EXPECT_TRUE(gTaken.empty()) << "interrupts disabled";
  Sti();
  ASSERT_EQ(gTaken.size(), 1u);
  EXPECT_FALSE(gIfInHandler);
  EXPECT_EQ(m.PicInService(), 0);
  // The line is still high: no new edge, no new interrupt.
  Out(kPicMask, 0);
  EXPECT_EQ(gTaken.size(), 1u);
  // The line has to drop and rise again to make a second edge.
  Out(0x300, 0);
  Out(0x300, 1);
  EXPECT_EQ(gTaken.size(), 2u);
  EXPECT_EQ(m.InterruptsTaken(), 2u);
}

TEST(Machine, InServiceLineWaitsForItsEndOfInterrupt) {
  Machine m;
  Wire w(m, 4);
  gTaken.clear();
  SetIntVec(8 + 4, Line4NoEoi);
  Out(kPicMask, 0);
  Out(0x300, 1);
  Out(0x300, 0);
  Out(0x300, 1);
  EXPECT_EQ(gTaken.size(), 1u) << "no EOI yet";
  EXPECT_EQ(m.PicInService(), 0x10);
  Out(kPicCommand, kPicReadIsr);
  EXPECT_EQ(In(kPicCommand), 0x10);
  Out(kPicCommand, kPicEoi);
  EXPECT_EQ(gTaken.size(), 2u);
}

uint16_t gSeenAx = 0;
bool gIfInService = true;
void Service(Regs& r) {
  gSeenAx = r.ax;
  gIfInService = Machine::Current().InterruptFlag();
  r.ax = 0x1234;
  r.bx = 7;
}

TEST(Machine, SoftwareInterruptClearsTheFlagAndRestoresIt) {
  Machine m;
  EXPECT_EQ(GetIntVec(0x14), nullptr);
  SetIntVec(0x14, Service);
  EXPECT_EQ(GetIntVec(0x14), Service);
  Regs r;
  r.ax = 0x0300;
  Intr(0x14, r);
  EXPECT_EQ(gSeenAx, 0x0300);
  EXPECT_FALSE(gIfInService);
  EXPECT_TRUE(m.InterruptFlag());
  EXPECT_EQ(r.ax, 0x1234);
  EXPECT_EQ(r.bx, 7);
}

TEST(Machine, NewestMachineIsCurrentUntilItGoes) {
  Machine outer;
  {
    Machine inner;
    EXPECT_EQ(&Machine::Current(), &inner);
  }
  EXPECT_EQ(&Machine::Current(), &outer);
}

}  // namespace
}  // namespace pc
