// The bit-logic and jump statements on single lines: the forms that the
// golden cases do not reach (every store kind, the version switches, the
// processor stack), and what each statement leaves in LogicLoaded.
#include <gtest/gtest.h>

#include <string>

#include "compiler/kalora.h"
#include "compiler/tests/compiler_fixture.h"

namespace kalora {
namespace {

using testing::CompilerFixture;

// Runs one source line through the split and its statement's handler, as
// the driver's loop does.
void RunLine(const std::string& line) {
  g.RawLine = line;
  ++g.LineNumber;
  g.MarkD = false;
  pPrepareLine();
  if (!g.Label.empty()) pRemoveLabel();
  for (const Statement& s : kStatements) {
    // The null test must come first, since a std::string may not be compared with a null pointer.
    if (g.Mnemonic != s.name && (s.alias == nullptr || g.Mnemonic != s.alias)) continue;
    // A failed ASSERT leaves RunLine but not the calling test, which goes on to its own checks.
    ASSERT_NE(s.handler, nullptr) << line;
    Operands o;
    // A handler gets either a whole line or the four split operands, and whatever it does not get
    // stays empty. The split operands have lost their blanks, so words such as A AND B can be told
    // apart only in a line.
    switch (s.input) {
      case Input::kWorkLine:
        o.Line = g.WorkLine;
        break;
      case Input::kRawLine:
        o.Line = g.RawLine;
        break;
      case Input::kNothing:
        break;
      default:
        o.Op1 = g.Op1;
        o.Op2 = g.Op2;
        o.Op3 = g.Op3;
        o.Op4 = g.Op4;
        break;
    }
    // Writes to the file that fx.Asm() reads back, so the output of several RunLine calls adds up
    // in order.
    Emitter out(g.files->Asm);
    s.handler(o, out);
    return;
  }
  // Without this a misspelt mnemonic would simply produce no output, and a test expecting none
  // would pass.
  FAIL() << "no statement for " << line;
}

TEST(Store, EveryKindAndCondition) {
  // Bit 40H of AH holds the logic result, and the conditional forms jump over the store. The
  // distance counts from the jump itself: two bytes for the jump, four for a 16-bit store to a
  // direct address and one for the NOP make $+7. The 32-bit store has a prefix byte more, hence
  // $+8. For a bare name the size is left to the assembler, which tests _?T.
  struct Case {
    const char* line;
    bool cpu386;
    const char* lines;  // after the line record
  } cases[] = {
      // clang-format off
      {"STO HIGH.W", false, "MOV BYTE PTR W+1,CL\r\n\r\n"},
      {"STO WORD.W", false, "MOV WORD PTR W,CX\r\n\r\n"},
      {"STO DWRD.D", true, "MOV DWORD PTR D,ECX\r\n\r\n"},
      {"STO DWRD.D", false, "MOV WORD PTR D,CX\r\nMOV WORD PTR D+2,BP\r\n\r\n"},
      {"STO T", false, "if (_?T EQ 1)\r\nMOV T,CL\r\nelse\r\nMOV T,CX\r\nendif\r\n"},
      {"STO1 BYTE.B", false, "TEST AH,40H\r\nJZ $+7\r\nMOV BYTE PTR B,CL\r\nNOP\r\n"},
      {"STO1 HIGH.W", false, "TEST AH,40H\r\nJZ $+7\r\nMOV BYTE PTR W+1,CL\r\nNOP\r\n"},
      {"STO0 WORD.W", true, "TEST AH,40H\r\nJNZ $+7\r\nMOV WORD PTR W,CX\r\nNOP\r\n"},
      {"STO0 DWRD.D", true, "TEST AH,40H\r\nJNZ $+8\r\nMOV DWORD PTR D,ECX\r\nNOP\r\n"},
      {"STO1 T", false,
       "TEST AH,40H\r\nJZ $+7\r\nif (_?T EQ 1)\r\nMOV T,CL\r\nelse\r\nMOV T,CX\r\nendif\r\nNOP\r\n"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CompilerFixture fx;
    g.Cpu386 = c.cpu386;
    RunLine(c.line);
    EXPECT_EQ(fx.Asm(), std::string(";  ... LINE 1\r\n") + c.lines);
    EXPECT_EQ(g.ErrorCount, 0);
  }
}

TEST(Store, RefusedConstantOfTheConditionalForms) {
  CompilerFixture fx;
  // A constant has no storage to write to. The refusal comes before the line record and the jump,
  // so neither appears in the output.
  RunLine("STO0 CNST.1");
  EXPECT_EQ(fx.Asm(), "   ZAKAZANY TYP KONVERZE U INSTRUKCE STO0NOP\r\n");
  EXPECT_EQ(g.ErrorCode, 108);
}

// What each statement leaves for the next LDR: consumed (0) or pending (7).
TEST(LogicLoaded, ConsumedOrLeftPending) {
  // The steps run in one fixture and build on each other. The LDR after each consuming statement
  // sets the value back to 7, so the next 0 must come from the statement under test. STO1 and JL0
  // without an operand leave the result pending.
  struct Step {
    const char* line;
    int logicLoaded;
  } steps[] = {
      // clang-format off
      {"LDR X", 7},        {"STO BYTE.B", 7},   {"FL 1,A", 7},        {"V2FL 1,A", 7},
      {"JUM L1", 7},       {"LA Y", 7},         {"LAEQ 5", 7},        {"INP 80H,V", 7},
      {"STO1", 7},         {"JL0", 7},          {"V2FL1 2,A", 0},     {"LDR X", 7},
      {"STO1 BYTE.B", 0},  {"LDR X", 7},        {"STO0 BYTE.B", 0},   {"LDR X", 7},
      {"FL1 1,A", 0},      {"LDR X", 7},        {"FL0 1,A", 0},       {"LDR X", 7},
      {"WR A", 0},         {"LDR X", 7},        {"V2FL0 0,A", 0},     {"LDR X", 7},
      {"V2WR A", 0},       {"LDR X", 7},        {"JL1 L1", 0},        {"LDR X", 7},
      {"JL0 L1", 0},
      // clang-format on
  };
  CompilerFixture fx;
  for (const Step& s : steps) {
    RunLine(s.line);
    EXPECT_EQ(g.LogicLoaded, s.logicLoaded) << s.line;
  }
  // An LDR that finds a result pending pushes it. Every LDR here is either the first step or
  // follows a consuming one, so the depth must still be 0.
  EXPECT_EQ(g.StackDepth, 0) << "no LDR found a result pending";
}

// Each switch selects the list form of its own statement only; DUAL selects
// it for all four.
TEST(FlagForms, VersionSwitchesAndDual) {
  // In the list form each OR or AND is counted as five bytes plus a NOP, six in all. For WR, JZ
  // $+2+6+2 passes itself, that block and the two-byte JMP, and lands on the AND. The JMP then
  // skips itself, the first NOP and the second block: 2+6+1. The mask form has no NOPs, so its
  // jumps are $+9 (2+5+2) and $+7 (2+5).
  struct Case {
    const char* line;
    bool* flag;
    bool dual;
    const char* lines;  // after the line record
  } cases[] = {
      {"FL 1,X.1,Y.2", &g.FlVersion1, false, "OR X,MASK ?1\r\nOR Y,MASK ?2\r\n"},
      {"FL 1,A AND B", &g.Fl1Version1, false, "OR A,NOT NOT (MASK ?A OR MASK ?B)\r\n"},
      {"FL1 0,X.1", &g.Fl1Version1, false,
       "TEST AH, 40H\r\nJZ $+2+6\r\nAND X,NOT MASK ?1\r\nNOP\r\n"},
      {"FL0 1,X.1", nullptr, true, "TEST AH, 40H\r\nJNZ $+2+6\r\nOR X,MASK ?1\r\nNOP\r\n"},
      {"FL0 1,A", &g.Fl1Version1, false, "TEST AH,40H\r\nJNZ $+7\r\nOR A,NOT NOT (MASK ?A)\r\n"},
      {"WR X.1", &g.WrVersion1, false,
       "TEST AH, 40H\r\nJZ $+2+6+2\r\nOR X,MASK ?1\r\nJMP $+2+6 + 1\r\nNOP\r\n"
       "AND X,NOT MASK ?1\r\nNOP\r\n"},
      {"WR A", nullptr, true,
       "TEST AH, 40H\r\nJZ $+2+6+2\r\nOR A,MASK ?A\r\nJMP $+2+6 + 1\r\nNOP\r\n"
       "AND A,NOT MASK ?A\r\nNOP\r\n"},
      {"WR A AND B ; both", nullptr, false,
       "TEST AH,40H\r\nJZ $+9\r\nOR A,NOT NOT (MASK ?A OR MASK ?B)\r\nJMP SHORT $+7\r\n"
       "AND A,NOT (MASK ?A OR MASK ?B)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CompilerFixture fx;
    // Set after the fixture is built, so that the row's switch is in force when the statement
    // runs.
    if (c.flag != nullptr) *c.flag = true;
    g.opt.DualTarget = c.dual;
    RunLine(c.line);
    EXPECT_EQ(fx.Asm(), std::string(";  ... LINE 1\r\n") + c.lines);
    EXPECT_EQ(g.ErrorCount, 0);
  }
}

// Sixteen operands fit; the jump skips 96 bytes of ORs and NOPs.
TEST(FlagForms, SixteenOperandsInTheListForm) {
  CompilerFixture fx;
  std::string line = "V2FL1 1";
  std::string expected = ";  ... LINE 1\r\nTEST AH, 40H\r\nJZ $+2+96\r\n";
  // Commas and blanks alternate between the operands, since the list form accepts both as
  // separators.
  for (int i = 0; i < 16; ++i) {
    line += (i % 2 ? " B." : ",A.") + std::to_string(i);
    expected += (i % 2 ? "OR B,MASK ?" : "OR A,MASK ?") + std::to_string(i) + "\r\n";
  }
  // The NOPs are collected behind the last OR, one for each operand, which keeps the count at six
  // bytes apiece.
  for (int i = 0; i < 16; ++i) expected += "NOP\r\n";
  RunLine(line);
  EXPECT_EQ(fx.Asm(), expected);
  EXPECT_EQ(g.ErrorCount, 0);
}

TEST(FlagForms, ListFormErrorsAreOnlyReported) {
  const char* lines[] = {"V2FL", "V2FL 2,X.1", "V2FL1 1", "V2FL0 0", "V2WR", "FL1 1"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    CompilerFixture fx;
    // FL1 reaches the list form only through this switch; the V2 names select it themselves.
    g.Fl1Version1 = true;
    RunLine(line);
    EXPECT_EQ(g.ErrorCount, 1);
    EXPECT_EQ(g.ErrorCode, 100);
    // Unlike other refusals, these put no message text into the assembler file.
    EXPECT_EQ(fx.Asm(), "");
  }
}

TEST(LogicStack, SoftwareStackPushAndPop) {
  CompilerFixture fx;
  fx.Out().Line("MOV DL,AH");
  pPushLogic(fx.Out());
  EXPECT_EQ(g.StackDepth, 1);
  pPushLogic(fx.Out());
  EXPECT_EQ(g.StackDepth, 2);
  pPopLogic(fx.Out());
  EXPECT_EQ(g.StackDepth, 1);
  // The stack wraps around. With COUNT_STACK at zero, JZ $+15 skips itself and 13 bytes to the
  // reset, which sets the count to 7 and BX to the end of the stack. Otherwise JMP $+10 skips that
  // reset, and both paths meet where POINT_STACK is stored.
  const char* push =
      "TEST COUNT_STACK,0FFH\r\n"
      "JZ SHORT $+15\r\n"
      "DEC COUNT_STACK\r\n"
      "MOV BX,POINT_STACK\r\n"
      "SUB BX,2\r\n"
      "JMP SHORT $+10\r\n"
      "MOV COUNT_STACK,7\r\n"
      "MOV BX,OFFSET PLC_STACK_END\r\n"
      "MOV POINT_STACK,BX\r\n"
      "MOV DS:[BX],AX\r\n";
  // AX is read before the pointer moves. A count of 7 or more wraps back to the start of the stack
  // with count 0, the reverse of the push.
  const char* pop =
      "MOV BX,POINT_STACK\r\n"
      "MOV AX,WORD PTR DS:[BX]\r\n"
      "CMP COUNT_STACK,7\r\n"
      "JNB SHORT $+15\r\n"
      "INC COUNT_STACK\r\n"
      "ADD BX,2\r\n"
      "MOV POINT_STACK,BX\r\n"
      "JMP SHORT $+13\r\n"
      "MOV COUNT_STACK,0\r\n"
      "MOV POINT_STACK,OFFSET PLC_STACK\r\n"
      "\r\n";
  EXPECT_EQ(fx.Asm(), std::string("MOV DL,AH\r\n\r\n") + push + "\r\n" + push + "\r\n" + pop);
}

TEST(LogicStack, InterStackPushAndPop) {
  CompilerFixture fx;
  g.InterStack = true;
  pPushLogic(fx.Out());
  // POP AX overwrites AH, so the current result has to be saved in DL before the pop.
  fx.Out().Line("MOV DL,AH");
  pPopLogic(fx.Out());
  EXPECT_EQ(g.StackDepth, 0);
  EXPECT_EQ(fx.Asm(), "\r\nPUSH AX\r\n\r\nMOV DL,AH\r\n\r\nPOP AX\r\n\r\n");
}

TEST(LogicStack, ProcessorStackWithInterStack) {
  CompilerFixture fx;
  g.InterStack = true;
  RunLine("LDR X.1");
  // The second LDR finds a result pending and pushes it. TEST sets the zero flag when the bit is
  // clear, and LAHF copies that flag to bit 40H of AH. The plain load therefore needs NOT AH, and
  // the negated one does without it.
  RunLine("LDR -X.2");
  EXPECT_EQ(g.StackDepth, 1);
  RunLine("LX");
  EXPECT_EQ(g.StackDepth, 0);
  EXPECT_EQ(fx.Asm(),
            ";  ... LINE 1\r\nTEST X,MASK ?1\r\nLAHF\r\nNOT AH\r\n"
            ";  ... LINE 2\r\n\r\nPUSH AX\r\n\r\nTEST X,MASK ?2\r\nLAHF\r\n\r\n"
            ";  ... LINE 3\r\nMOV DL,AH\r\n\r\nPOP AX\r\n\r\nXOR AH,DL\r\n");
}

// Trace code marks a line for the debugger only when the statement wrote
// its code; a refused jump has no line record to stop on.
TEST(Tracing, TraceCodeBeforeTheCode) {
  CompilerFixture fx;
  g.TraceOn = true;
  // The operand has two letters on purpose: a single character after the prefix would be compared
  // as a constant.
  RunLine("LANEQ BYTE.BB");
  EXPECT_TRUE(g.MarkD);
  RunLine("JUM");
  EXPECT_FALSE(g.MarkD);
  RunLine("JL1 L2");
  EXPECT_TRUE(g.MarkD);
  EXPECT_EQ(fx.Asm(),
            ";  ... LINE 1\r\nMOV AKTUAL_LINE,1H\r\nINT 3\r\n"
            "MOV DL,AH\r\nCMP CL,BYTE PTR BB\r\nLAHF\r\nNOT AH\r\nAND AH,DL\r\n"
            "   CHYBI OPERAND V INSTRUKCI JUM\r\n"
            ";  ... LINE 3\r\nMOV AKTUAL_LINE,3H\r\nINT 3\r\nTEST AH,40H\r\nJNZ L2\r\n");
}

}  // namespace
}  // namespace kalora
