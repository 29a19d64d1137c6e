// The positioning group beyond its golden cases: the version switches, the
// analog output numbers and MFL's own split of the raw line.
#include <gtest/gtest.h>

#include <string>

#include "compiler/kalora.h"
#include "compiler/tests/compiler_fixture.h"

namespace kalora {
namespace {

using testing::CompilerFixture;

// One snapshot of the version globals, so each case states the whole set and a switch that moves
// by mistake fails as surely as one that does not move.
struct Versions {
  bool fl, fl1, fl0, wr, su04;
};
// Filled by position: this order has to match the field order, because the fields are bool and a
// swapped pair would still compile.
Versions Current() {
  return {g.FlVersion1, g.Fl1Version1, g.Fl0Version1, g.WrVersion1, g.AnalogSu04};
}
bool operator==(const Versions& a, const Versions& b) {
  return a.fl == b.fl && a.fl1 == b.fl1 && a.fl0 == b.fl0 && a.wr == b.wr && a.su04 == b.su04;
}

// The count of fields starts after the keyword. In the line ending "15 FL_V1" the numbers 2 to 15
// are fourteen fields and FL_V1 is the fifteenth, so it is taken; with 16 added it becomes the
// sixteenth and gives one error and no flag. Blank and comma both separate, a semicolon ends the
// fields, and of SU04 and SU02 the last one wins.
TEST(Versions, SwitchesAndTheirLimit) {
  struct Case {
    const char* line;
    bool su04Before;
    Versions after;
    int errors;
  } cases[] = {
      // clang-format off
      {"VERINSTRU FL_V1", false, {true, false, false, false, false}, 0},
      {"VERINSTRU FL1_V1,FL0_V1 WR_V1", false, {false, true, true, true, false}, 0},
      {"VERINSTRU SU04", false, {false, false, false, false, true}, 0},
      {"VERINSTRU SU02", true, {false, false, false, false, false}, 0},
      {"VERINSTRU SU04 SU02", false, {false, false, false, false, false}, 0},
      {"VERINSTRU FL_V1X WR", false, {false, false, false, false, false}, 0},
      {"VERINSTRU ; FL_V1", false, {false, false, false, false, false}, 0},
      {"VERINSTRU", true, {false, false, false, false, true}, 0},
      // fifteen fields are examined, the sixteenth is refused unread
      {"VERINSTRU 2 3 4 5 6 7 8 9 10 11 12 13 14 15 FL_V1", false,
       {true, false, false, false, false}, 0},
      {"VERINSTRU 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 FL_V1", false,
       {false, false, false, false, false}, 1},
      // clang-format on
  };
  // FL flags are not cleared by the handler, so each case relies on a new fixture starting with
  // them off.
  for (const Case& c : cases) {
    CompilerFixture fx;
    g.AnalogSu04 = c.su04Before;
    Operands o{c.line, "", "", "", ""};
    pVersions(o, fx.Out());
    EXPECT_TRUE(Current() == c.after) << c.line;
    EXPECT_EQ(g.ErrorCount, c.errors) << c.line;
    EXPECT_EQ(fx.Asm(), "") << c.line;  // no line mark, no message in the code
  }
}

TEST(Versions, FlagsAreNeverCleared) {
  CompilerFixture fx;
  Operands on{"VERINSTRU FL_V1 WR_V1", "", "", "", ""};
  Operands other{"VERINSTRU FL1_V1", "", "", "", ""};
  pVersions(on, fx.Out());
  pVersions(other, fx.Out());
  EXPECT_TRUE(Current() == (Versions{true, true, false, true, false}));
}

// For the numbers tested here the second word is 4002h + 8 * (n - 1) and the first lies 4 above
// it: 10 gives 4002h + 48h = 404Ah and 404Eh. Other text goes into both words as written; "01"
// shows that a leading zero is enough for that.
TEST(AnalogPort, OutputNumbersAndPortValues) {
  struct Case {
    const char* op;
    const char* first;
    const char* second;
  } cases[] = {
      // clang-format off
      {"1", "4006h", "4002h"}, {"2", "400Eh", "400Ah"}, {"10", "404Eh", "404Ah"},
      {"16", "407Eh", "407Ah"}, {"17", "17", "17"},      {"0", "0", "0"},
      {"01", "01", "01"},       {"300H", "300H", "300H"}, {"-1", "-1", "-1"},
      // clang-format on
  };
  for (const Case& c : cases) {
    CompilerFixture fx;
    g.LineNumber = 7;
    Operands o{"", c.op, "", "", ""};
    pAnalogPort(o, fx.Out());
    EXPECT_EQ(fx.Asm(), std::string(";  ... LINE 7\r\n") + "MOV WORD PTR AKTUAL_PORT_VR," +
                            c.first + "\r\nMOV WORD PTR AKTUAL_PORT_VR+2," + c.second + "\r\n\r\n")
        << c.op;
  }
}

// MFL reads the raw line: the label is not an operand and the case stays.
TEST(PackFlags, RawLineWithLabelAndTabs) {
  CompilerFixture fx;
  g.LineNumber = 3;
  Operands o{"lab:\tmfl\tOut , -In.A\t; packed", "", "", "", ""};
  pPackFlags(o, fx.Out());
  // LAHF puts the zero flag in bit 6 of AH. Seven turns right and one left then bring it from bit
  // 6 of CL to bit 0. The flag is set when the tested bit is 0, which gives the negation asked for
  // by the minus.
  EXPECT_EQ(fx.Asm(),
            ";  ... LINE 3\r\n"
            "\r\n"
            "xor cx, cx\r\n"
            "TEST In.A,MASK  ?In.A\r\n"
            "LAHF\r\n"
            "AND AH, 01000000b\r\n"
            "ROR CL, 1\r\n"
            "OR  CL, ah\r\n"
            "ROR CL, 1\r\n"
            "ROR CL, 1\r\n"
            "ROR CL, 1\r\n"
            "ROR CL, 1\r\n"
            "ROR CL, 1\r\n"
            "ROR CL, 1\r\n"
            "ROR CL, 1\r\n"
            "ROL CL, 1\r\n"
            "MOV Out, cl\r\n"
            "\r\n");
}

// LogicLoaded is set again before the second handler, so each of the two has to clear it itself.
TEST(AnalogOutput, ReleasesTheLogicAccumulator) {
  CompilerFixture fx;
  g.LogicLoaded = 7;
  Operands o{"", "", "", "", ""};
  pAnalogOutput(o, fx.Out());
  EXPECT_EQ(g.LogicLoaded, 0);
  g.LogicLoaded = 7;
  pLogicToWord(o, fx.Out());
  EXPECT_EQ(g.LogicLoaded, 0);
}

}  // namespace
}  // namespace kalora
