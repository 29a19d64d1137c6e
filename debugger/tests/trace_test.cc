#include "debugger/trace.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/tests/temp_dir.h"

namespace pelikan {
namespace {

using dos::testing::TempDir;
using dos::testing::WriteHostFile;

TEST(BreakTable, AddRemoveFullAndClear) {
  std::array<std::uint16_t, MAX_BREAKS> t{};
  EXPECT_EQ(ToggleBreakInTable(t, 105), BreakToggle::kAdded);
  EXPECT_EQ(t[0], 105);
  EXPECT_EQ(ToggleBreakInTable(t, 105), BreakToggle::kRemoved);  // F4 twice on one line
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(ToggleBreakInTable(t, 105), BreakToggle::kAdded);
  for (std::uint16_t line = 200; line < 209; ++line) ToggleBreakInTable(t, line);
  EXPECT_EQ(ToggleBreakInTable(t, 300), BreakToggle::kFull);
  EXPECT_EQ(std::count(t.begin(), t.end(), 300), 0);
  EXPECT_EQ(ToggleBreakInTable(t, 0), BreakToggle::kCleared);
  EXPECT_EQ(std::count(t.begin(), t.end(), 0), MAX_BREAKS);
}

// A listing as KALORA writes it: number in four columns, the marker in the
// sixth, the source line after four blanks.
constexpr const char* kListing =
    "   1 C    ; step test\r\n"
    "   2 D    \tLDR\tA\r\n"
    "   3 D    \tJUM\tLAB ; over the next two\r\n"
    "   4 D    \tLDR\tB\r\n"
    "   5 D    \tJL0\tLAB\r\n"
    "   6 D    \tJL1\tEND1\r\n"
    "   7 C    LAB:\r\n"
    "   8 D    \tSTO1\tC\r\n"
    "   9 C    END1:\r\n"
    "###  CHYBA: 113   CHYBI OPERAND V INSTRUKCI JUM\r\n"
    "  10      \tVSTUP_END\r\n"
    "  11 D    \tSTO1\tD\r\n"
    "  12 C    ; end\r\n";

TEST(Step, FindNextStepLineFollowsTheJumps) {
  TempDir tmp;
  WriteHostFile(tmp.path() + "/PROG.LS1", kListing);
  struct Case {
    std::uint16_t from;
    bool rlo;
    std::uint16_t next;
  };
  const Case cases[] = {
      {2, false, 3},    // the next D line
      {3, false, 8},    // JUM LAB with a comment: the first D line from LAB:
      {3, true, 8},     // JUM whatever the RLO
      {5, false, 8},    // JL0 LAB with RLO 0 jumps
      {5, true, 6},     // with RLO 1 it goes on
      {6, true, 11},    // JL1 END1 with RLO 1: END1: has no D; the next D line after it
      {6, false, 8},    // with RLO 0 it goes on
      {11, false, 12},  // the listing ends first: the last numbered line
      {40, false, 12},  // a line that is not there
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindNextStepLine("prog.ls1", c.from, c.rlo), c.next) << c.from << " " << c.rlo;
  }
  EXPECT_EQ(FindNextStepLine("NONE.LS1", 2, false), 0);
}

TEST(StatusLine, TheRecordOfTheSpec) {
  StatusBytes s;
  s.ab = {0x01, 0x02, 0x00, 0x40, 0x0A, 0x00};
  EXPECT_TRUE(StatusRlo(s));
  EXPECT_EQ(StatusStopLine(s), 201);
  EXPECT_EQ(StatusDrText(s), "10   00000000 00001010   ");
  EXPECT_EQ(StatusRunText(s, false), " STOP 201");
  EXPECT_EQ(StatusRunText(s, true), " EXEC     ");
  s.ab = {0x34, 0x12, 0x00, 0x00, 0x05, 0x01};
  EXPECT_FALSE(StatusRlo(s));
  EXPECT_EQ(StatusStopLine(s), 1234);
  EXPECT_EQ(StatusDrText(s), "261  00000001 00000101   ");
  s.ab[4] = 7;
  s.ab[5] = 0;
  EXPECT_EQ(StatusDrText(s), "7    00000000 00000111   ");
  EXPECT_EQ(BcdToLine(0x0005), 5);
}

TEST(ShowVariable, InputSyntax) {
  struct Case {
    const char* text;
    const char* name;
    const char* value;
    const char* suffix;
  };
  const Case cases[] = {
      {"A", "A", "", ""},
      {"  MOTOR=5/W", "MOTOR", "5", "W"},
      {"MOTOR = 12 / w", "MOTOR", "12", " w"},  // the blank is the suffix's first character
      {"FLAGS.3", "FLAGS", "", "3"},
      {"1A2C", "1A2C", "", ""},
      {"X/B=1", "X", "1", "B"},
      {"X.%", "X", "", "%"},  // the suffix's first character counts whatever it is
  };
  for (const Case& c : cases) {
    VariableInput in = ParseVariableInput(c.text);
    EXPECT_EQ(in.sName, c.name) << c.text;
    EXPECT_EQ(in.sValue, c.value) << c.text;
    EXPECT_EQ(in.sSuffix, c.suffix) << c.text;
  }
}

TEST(ShowVariable, KindsAndDisplayTexts) {
  ShownVariable v;
  v.wAddress = 0x1A2C;
  EXPECT_EQ(DescribeVariable(v), "____:1A2CH  BYTE");  // an address: no name
  std::array<std::uint8_t, 4> bytes = {0x05, 0x00, 0x00, 0x00};
  EXPECT_EQ(VariableValueText(v, bytes), "05H 00000101B   5D");

  v.sVarName = "MOTOR";
  ApplyVariableSuffix("W", &v);
  EXPECT_EQ(DescribeVariable(v), "____:1A2CH MOTOR WORD");
  bytes = {0x34, 0x12, 0, 0};
  EXPECT_EQ(VariableValueText(v, bytes), "1234H 0001001000110100B   4660D");

  ApplyVariableSuffix("d", &v);
  bytes = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(VariableValueText(v, bytes), "FFFFFFFFH 11111111111111111111111111111111B         -1D");

  // FLAGS.A: the declaration gives BIT with BitIndex 8 (bit 0).
  ShownVariable f;
  f.wAddress = 0x0042;
  f.Kind = VarKind::kBit;
  f.BitIndex = 8;
  f.sVarName = "FLAGS";
  f.sBitName = "A";
  EXPECT_EQ(DescribeVariable(f), "____:0042.00000000H FLAGS.A BIT");
  EXPECT_EQ(VariableValueText(f, {0x01, 0, 0, 0}), "01H 00000001B   1D ");
  EXPECT_EQ(VariableBitText(f, 0x01), " Bit:: 1");
  EXPECT_EQ(VariableBitText(f, 0xFE), " Bit:: 0");

  // A digit selects the bit by its number; 8 and 9 name none.
  ShownVariable d;
  ApplyVariableSuffix("3", &d);
  EXPECT_EQ(d.Kind, VarKind::kBit);
  EXPECT_EQ(d.BitIndex, 5);
  EXPECT_EQ(VariableBitText(d, 0x08), " Bit:: 1");
  ApplyVariableSuffix("9", &d);
  EXPECT_EQ(d.BitIndex, 0);
  EXPECT_EQ(VariableBitText(d, 0xFF), "");
  ShownVariable keep;
  ApplyVariableSuffix("X", &keep);
  EXPECT_EQ(keep.Kind, VarKind::kByte);
}

}  // namespace
}  // namespace pelikan
