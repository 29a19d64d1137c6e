// The word-accumulator statements in the states a golden case cannot reach
// on its own: an open far block, a label pending in the data section.
#include <gtest/gtest.h>

#include <string>

#include "compiler/kalora.h"
#include "compiler/tests/compiler_fixture.h"

namespace kalora {
namespace {

using testing::CompilerFixture;

// Inside a far block the divisors are the block's own DF constants.
TEST(BcdConversion, FarBlockUsesItsOwnDivisors) {
  for (bool far : {false, true}) {
    CompilerFixture fx;
    g.FarOpen = far;
    Operands none;
    pBcdToBinary(none, fx.Out());
    pBinaryToBcd(none, fx.Out());
    std::string text = fx.Asm();
    const char* near[] = {"MUL D10\r\n",   "MUL D100\r\n", "MUL D1000\r\n",
                          "DIV D1000\r\n", "DIV D100\r\n", "DIV D10\r\n"};
    const char* farNames[] = {"MUL DF10\r\n",   "MUL DF100\r\n", "MUL DF1000\r\n",
                              "DIV DF1000\r\n", "DIV DF100\r\n", "DIV DF10\r\n"};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(text.find(near[i]) != std::string::npos, !far) << near[i];
      EXPECT_EQ(text.find(farNames[i]) != std::string::npos, far) << farNames[i];
    }
  }
}

TEST(SizeDeclaration, PendingLabelNamesItAndGetsItsSize) {
  struct Case {
    const char* label;  // pending label, or nullptr
    const char* size;
    const char* lines;  // after ";  ... LINE 9"
  } cases[] = {
      {"BUF", "5", "BUF DB 5 DUP (?)\r\n\r\n"},
      {"FLAG", "1", "FLAG DB ?\r\n_?FLAG = 1\r\n\r\n"},
      {"CNT", "2", "CNT DW ?\r\n_?CNT = 2\r\n\r\n"},
      {nullptr, "2", "DW ?\r\n\r\n"},
      {nullptr, "16", "DB 16 DUP (?)\r\n\r\n"},
  };
  for (const Case& c : cases) {
    CompilerFixture fx;
    g.LineNumber = 9;
    g.InDataSection = true;
    if (c.label != nullptr) {
      g.PendingLabel = c.label;
      g.LabelPending = true;
    }
    Operands o;
    o.Op1 = c.size;
    pDeclareSize(o, fx.Out());
    EXPECT_EQ(fx.Asm(), std::string(";  ... LINE 9\r\n") + c.lines) << c.size;
    EXPECT_FALSE(g.LabelPending);
    EXPECT_FALSE(g.MarkD);  // no line record, so no D in the listing
  }
}

// With tracing on the statement still writes only its own line comment.
TEST(SizeDeclaration, NoTraceCode) {
  CompilerFixture fx;
  g.TraceOn = true;
  g.LineNumber = 3;
  Operands o;
  o.Op1 = "1";
  pDeclareSize(o, fx.Out());
  o.Op1 = "K";
  o.Op2 = "7";
  pDeclareConstant(o, fx.Out());
  EXPECT_EQ(fx.Asm(), ";  ... LINE 3\r\nDB ?\r\n\r\n;  ... LINE 3\r\nK EQU 7\r\n_?K = 0\r\n\r\n");
}

// The jump of EQ1 must fit the compare actually written: a one-character
// double word is a constant compare.
TEST(CompareEqualIf, JumpFitsTheCompare) {
  struct Case {
    bool cpu386;
    const char* operand;
    const char* jump;
  } cases[] = {
      {false, "DWRD.POS", "JZ $+13\r\n"},
      {false, "DWRD.X", "JZ $+8\r\nCMP CX,X\r\n"},
      {true, "DWRD.POS", "JZ $+8\r\n"},
      {false, "WORD.POS", "JZ $+8\r\n"},
  };
  for (const Case& c : cases) {
    CompilerFixture fx;
    g.Cpu386 = c.cpu386;
    Operands o;
    o.Op1 = c.operand;
    pCompareEqualIf(o, fx.Out());
    EXPECT_NE(fx.Asm().find(c.jump), std::string::npos) << c.operand << "\n" << fx.Asm();
  }
}

}  // namespace
}  // namespace kalora
