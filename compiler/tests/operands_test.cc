// The operand templates: prefixes, bit operands, comparisons, the size
// template, mask lists.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "compiler/kalora.h"
#include "compiler/tests/compiler_fixture.h"

namespace kalora {
namespace {

using testing::CompilerFixture;

TEST(OperandPrefix, KindsAndCuts) {
  // The kind comes from the last prefix found, and each find cuts five characters from the front.
  // For "WORD.BYTE.X" the test for BYTE. cuts "WORD.", so the later test for WORD. finds nothing
  // and the kind stays byte.
  struct Case {
    const char* in;
    int kind;
    const char* out;
  } cases[] = {
      // clang-format off
      {"BYTE.X", kKindByte, "X"},     {"WORD.X", kKindWord, "X"},
      {"HIGH.VAL", kKindHigh, "VAL"}, {"CNST.5", kKindConst, "5"},
      {"DWRD.D", kKindDword, "D"},    {"X", kKindNone, "X"},
      {"", kKindNone, ""},
      {"BYTE.WORD.X", kKindWord, "X"},  // each test sees what the last left
      {"WORD.BYTE.X", kKindByte, "BYTE.X"},  // BYTE. is tested first and cuts "WORD."
      {"XBYTE.Y", kKindByte, ".Y"},     // found anywhere, but the first five go
      // clang-format on
  };
  for (const Case& c : cases) {
    // The function shortens its argument in place, so both the returned kind and the remaining
    // text are checked.
    std::string op = c.in;
    EXPECT_EQ(pOperandPrefix(op), c.kind) << c.in;
    EXPECT_EQ(op, c.out) << c.in;
  }
}

TEST(BitOperands, TestSetClear) {
  // The text before the first dot names the variable and everything after it names the bit, so
  // "X.Y.Z" tests bit Y.Z of X. A name without a dot serves as both. ORDER$ before the dot is
  // written as AORDER.
  struct Case {
    const char* operand;
    const char* test;
    const char* set;
    const char* clear;
  } cases[] = {
      {"X.A", "TEST X,MASK ?A\r\nLAHF\r\n", "OR X,MASK ?A", "AND X,NOT MASK ?A"},
      {"START", "TEST START,MASK ?START\r\nLAHF\r\n", "OR START,MASK ?START",
       "AND START,NOT MASK ?START"},
      {"ORDER$.A", "TEST AORDER,MASK ?A\r\nLAHF\r\n", "OR AORDER,MASK ?A",
       "AND AORDER,NOT MASK ?A"},
      {"X.Y.Z", "TEST X,MASK ?Y.Z\r\nLAHF\r\n", "OR X,MASK ?Y.Z", "AND X,NOT MASK ?Y.Z"},
  };
  for (const Case& c : cases) {
    // The three calls append to the same output, so the expected text is their lines in call
    // order.
    CompilerFixture fx;
    pEmitBitTest(fx.Out(), c.operand);
    pEmitBitSet(fx.Out(), c.operand);
    pEmitBitClear(fx.Out(), c.operand);
    EXPECT_EQ(fx.Asm(), std::string(c.test) + c.set + "\r\n" + c.clear + "\r\n");
  }
}

TEST(Compare, EveryKind) {
  // Without a 386 a double word is compared in two halves, the high word in BP first. If those
  // differ, JNZ $+6 skips itself and the four-byte CMP of the low word, so the flags still show
  // the difference. A bare name may be a symbol that has no _? size, which is why its size test is
  // wrapped in ifdef.
  struct Case {
    const char* operand;
    bool cpu386;
    const char* lines;
  } cases[] = {
      {"BYTE.VAL", false, "CMP CL,BYTE PTR VAL\r\n"},
      {"WORD.CNT", false, "CMP CX,WORD PTR CNT\r\n"},
      {"HIGH.VAL", false, "CMP CL,BYTE PTR VAL+1\r\n"},
      {"CNST.100", false, "CMP CX,100\r\n"},
      {"5", false, "CMP CX,5\r\n"},
      {"BYTE.X", false, "CMP CX,X\r\n"},  // one character left: a constant
      {"DWRD.D1", true, "CMP ECX,DWORD PTR D1\r\n"},
      {"DWRD.D1", false, "CMP BP,WORD PTR D1+2\r\nJNZ $+6\r\nCMP CX,WORD PTR D1\r\n"},
      {"CNT", false,
       "ifdef _?CNT\r\nif (_?CNT EQ 1)\r\nCMP CL,CNT\r\nelse\r\nCMP CX,CNT\r\nendif\r\n"
       "else\r\nCMP CX,CNT\r\nendif\r\n"},
  };
  for (const Case& c : cases) {
    CompilerFixture fx;
    g.Cpu386 = c.cpu386;
    pEmitCompare(fx.Out(), c.operand);
    EXPECT_EQ(fx.Asm(), c.lines) << c.operand;
  }
}

TEST(SizeTemplate, DeclaredAndMaybeUndefined) {
  CompilerFixture fx;
  // Without a fourth text the name is taken as declared and no ifdef is written.
  pEmitBySize(fx.Out(), "T1", "TM_B T1\r\n", "TM_W T1\r\n");
  EXPECT_EQ(fx.Asm(), "if (_?T1 EQ 1)\r\nTM_B T1\r\nelse\r\nTM_W T1\r\nendif\r\n");

  CompilerFixture fx2;
  // The last text is for a name whose _? symbol is undefined when the assembler runs; here N is
  // then loaded directly as a 32-bit value.
  pEmitBySize(fx2.Out(), "N", "XOR ECX,ECX\r\nMOV CL,N\r\n", "XOR ECX,ECX\r\nMOV CX,N\r\n",
              "MOV ECX,N\r\n");
  EXPECT_EQ(fx2.Asm(),
            "ifdef _?N\r\n"
            "if (_?N EQ 1)\r\n"
            "XOR ECX,ECX\r\nMOV CL,N\r\n"
            "else\r\n"
            "XOR ECX,ECX\r\nMOV CX,N\r\n"
            "endif\r\n"
            "else\r\n"
            "MOV ECX,N\r\n"
            "endif\r\n");
}

TEST(MaskList, NamesAndErrors) {
  // On an error the mask still comes back, closed after the names read so far: "A AND B XAND C"
  // gives the mask of A and B. Callers therefore have to look at the refused flag and not at the
  // text.
  struct Case {
    const char* text;
    const char* mask;
    bool error;
  } cases[] = {
      {"A AND B", "NOT (MASK ?A OR MASK ?B)", false},
      {"  A", "NOT (MASK ?A)", false},
      {"A AND", "NOT (MASK ?A)", false},  // closed after the last name
      {"A AND  ", "NOT (MASK ?A)", false},
      {"A AND B ; c", "NOT (MASK ?A OR MASK ?B)", false},
      {"X.1 AND Y", "NOT (MASK ?X.1 OR MASK ?Y)", false},
      // A word other than AND, whatever letter it starts with.
      {"A ANY B", "NOT (MASK ?A)", true},
      {"A OR B", "NOT (MASK ?A)", true},
      {"A B AND C", "NOT (MASK ?A)", true},
      {"A AND B XAND C", "NOT (MASK ?A OR MASK ?B)", true},
      {"A  ; c", "NOT (MASK ?A)", false},
      {"A  ANDB", "NOT (MASK ?A OR MASK ?B)", false},
      {"N1 AND N2 AND N3 AND N4 AND N5 AND N6 AND N7 AND N8 AND N9",
       "NOT (MASK ?N1 OR MASK ?N2 OR MASK ?N3 OR MASK ?N4 OR MASK ?N5 OR MASK ?N6 OR MASK ?N7 "
       "OR MASK ?N8 OR MASK ?)",
       false},
      {"", "NOT (MASK ?)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CompilerFixture fx;
    // The number reappears in the console message as test.pis(4).
    g.LineNumber = 4;
    // Left without a value on purpose: pBuildMaskList has to set it on success as well as on an
    // error.
    bool refused;
    EXPECT_EQ(pBuildMaskList(c.text, &refused), c.mask);
    EXPECT_EQ(refused, c.error);
    EXPECT_EQ(g.ErrorCount, c.error ? 1 : 0);
    if (c.error) {
      EXPECT_EQ(fx.Console(),
                "**Error** c:\\prg\\test.pis(4) 111    CHYBNE ZADANA SPOJENA MASKA\n");
    }
  }
}

TEST(SplitCommas, FourPieces) {
  CompilerFixture fx;
  // Only commas separate here, so "A AND B" keeps its blanks. The text after the fourth comma is
  // lost.
  pSplitCommas("1,A AND B,0,C,dropped");
  EXPECT_EQ(g.Piece1, "1");
  EXPECT_EQ(g.Piece2, "A AND B");
  EXPECT_EQ(g.Piece3, "0");
  EXPECT_EQ(g.Piece4, "C");
  // The pieces live in g and outlast the call. A shorter text must therefore empty the ones it
  // does not fill, or "A AND B" and "C" from the call before would remain.
  pSplitCommas("X");
  EXPECT_EQ(g.Piece1, "X");
  EXPECT_EQ(g.Piece2, "");
  EXPECT_EQ(g.Piece4, "");
  // Adjacent commas give empty pieces and are not merged into one separator.
  pSplitCommas(",,");
  EXPECT_EQ(g.Piece1, "");
  EXPECT_EQ(g.Piece3, "");
}

}  // namespace
}  // namespace kalora
