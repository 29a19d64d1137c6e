// Mechanism and step statements: the step context they share with the
// function blocks, the logic accumulator, and refusals that must leave the
// compiler's counters alone.
#include <gtest/gtest.h>

#include <string>

#include "compiler/kalora.h"
#include "compiler/tests/compiler_fixture.h"
#include "dos/tests/temp_dir.h"

namespace kalora {
namespace {

using testing::CompilerFixture;

// The file is read back from the host, so buffered text must be flushed first or it would be
// missing from the result.
std::string CollectedData() {
  g.files->DataCollect.Flush();
  return dos::testing::ReadHostFile("T.DAT");
}

// The preparatory function block sets this context before its step code.
TEST(Steps, UseTheContextOfTheFunctionBlock) {
  CompilerFixture fx;
  g.StepResumeCell = "PISPOK";
  g.StepExitLabel = "PIS_ZAVER__";
  g.StepLineBase = "???PRIPR_LINE-3";
  g.LineNumber = 12;
  Operands o;
  // The stored resume address $+6 is the instruction after the MOV, which is itself six bytes
  // long.
  pStepWait0(o, fx.Out());
  EXPECT_EQ(fx.Asm(),
            ";  ... LINE 12\r\n"
            "MOV WORD PTR ???PRIPR_LINE-3+3,12H\r\n"
            "TEST AH,40H\r\n"
            "JZ PIS_ZAVER__\r\n"
            "MOV WORD PTR PISPOK,OFFSET ($+6)\r\n"
            "\r\n");
}

TEST(Steps, ConsumeTheLogicAccumulatorExceptTim) {
  // The first string of ops is the whole line and the next four are the operands. The refused rows
  // differ on purpose: TEX0 and TEX1 consume the result even when they are refused, while SEKV
  // leaves it pending.
  struct Case {
    const char* name;
    Handler handler;
    Operands ops;
    int after;
  } cases[] = {
      {"BEX", &pStepBegin, {}, 0},
      {"EX", &pStepExit, {}, 0},
      {"EX0", &pStepWait0, {}, 0},
      {"EX1", &pStepWait1, {}, 0},
      {"TIM", &pStepTime, {"", "T", "5", "", ""}, 7},
      {"TEX0", &pWaitTimeout0, {"", "T", "5", "L", ""}, 0},
      {"TEX0 refused", &pWaitTimeout0, {"", "CNST.T", "5", "L", ""}, 0},
      {"TEX1 missing", &pWaitTimeout1, {"", "T", "5", "", ""}, 0},
      {"SEKV", &pSequence, {"", "1", "", "", ""}, 0},
      {"SEKV refused", &pSequence, {}, 7},
  };
  for (Case& c : cases) {
    CompilerFixture fx;
    g.LogicLoaded = 7;
    c.handler(c.ops, fx.Out());
    EXPECT_EQ(g.LogicLoaded, c.after) << c.name;
  }
}

TEST(MechBegin, RefusedWithAPushedResultLeavesEverythingAlone) {
  CompilerFixture fx;
  // A depth of 1 means a pushed result was never popped, which is the reason for the refusal. The
  // values set below are not defaults, so any reset by pMechBegin would show.
  g.StackDepth = 1;
  g.RecordTypeNumber = 4;
  g.StepResumeCell = "PISPOK";
  g.StepExitLabel = "PIS_ZAVER__";
  g.StepLineBase = "???ZAVER_LINE-3";
  Operands o;
  o.Op1 = "M1";
  pMechBegin(o, fx.Out());
  EXPECT_EQ(g.ErrorCode, 104);
  EXPECT_EQ(fx.Asm(), "   NEVYROVNANY STACK V PROGRAMU\r\n");
  EXPECT_EQ(CollectedData(), "");
  EXPECT_EQ(g.RecordTypeNumber, 4);
  EXPECT_EQ(g.StepResumeCell, "PISPOK");
  EXPECT_EQ(g.StepExitLabel, "PIS_ZAVER__");
  EXPECT_EQ(g.StepLineBase, "???ZAVER_LINE-3");

  // The refused begin has not cleared the depth, so the end is refused for the same reason.
  Operands none;
  pMechEnd(none, fx.Out());
  EXPECT_EQ(g.ErrorCount, 2);
  EXPECT_EQ(fx.Asm(), "   NEVYROVNANY STACK V PROGRAMU\r\n   NEVYROVNANY STACK V PROGRAMU\r\n");
}

// A DFM or an earlier mechanism took the numbers before.
TEST(MechBegin, ContinuesTheRecordNumbering) {
  CompilerFixture fx;
  // The counter holds the next free number: the two mechanisms take 2 and 3 and leave 4.
  g.RecordTypeNumber = 2;
  Operands o;
  o.Op1 = "M1";
  pMechBegin(o, fx.Out());
  o.Op1 = "M2";
  pMechBegin(o, fx.Out());
  EXPECT_EQ(CollectedData(),
            "??2R  RECORD ?M1:1\r\nM1 ??2R <>\r\nDW 2 DUP (?)\r\n"
            "??3R  RECORD ?M2:1\r\nM2 ??3R <>\r\nDW 2 DUP (?)\r\n");
  EXPECT_EQ(g.RecordTypeNumber, 4);
  EXPECT_EQ(g.StepLineBase, "M2");
}

// Two start marks, seventeen operand bytes, the end mark: twenty bytes.
TEST(Sequence, FillsUserSekvToItsLastByte) {
  // The offset after the operands may be at most 19, which leaves the last byte for the end mark.
  // From 18, one operand ends at 19 and is taken; two would end at 20 and are refused.
  struct Case {
    int open;    // SequenceOffset before
    int count;   // operands of the line
    bool taken;  // written, or refused with 132
  } cases[] = {
      {0, 4, true}, {18, 1, true}, {18, 2, false}, {16, 3, true}, {16, 4, false}, {19, 1, false},
  };
  const char* values[] = {"1", "2", "3", "4"};
  for (const Case& c : cases) {
    CompilerFixture fx;
    g.SequenceOffset = static_cast<std::uint8_t>(c.open);
    Operands o;
    std::string* ops[] = {&o.Op1, &o.Op2, &o.Op3, &o.Op4};
    for (int i = 0; i < c.count; ++i) *ops[i] = values[i];
    pSequence(o, fx.Out());
    // An offset of 0 means no sequence is open, so the two start marks are counted before the
    // operands.
    int start = c.open == 0 ? 2 : c.open;
    SCOPED_TRACE(std::to_string(c.open) + " + " + std::to_string(c.count));
    if (c.taken) {
      EXPECT_EQ(g.ErrorCount, 0);
      EXPECT_EQ(g.SequenceOffset, start + c.count);
    } else {
      EXPECT_EQ(g.ErrorCode, 132);
      // A refused line must not move the offset, not even by the operands that would have fitted.
      EXPECT_EQ(g.SequenceOffset, c.open);
      EXPECT_EQ(fx.Asm(), "   PRILIS DLOUHA SEKVENCE V INSTRUKCI SEKV\r\n");
    }
  }
}

TEST(Debug, SwitchesTheLineRecords) {
  // The steps share one fixture because the switches persist. OFF stops tracing but leaves the
  // line information that TURBO turned on, so the last two rows still expect it. An empty operand
  // works like ON.
  struct Step {
    const char* operand;
    bool trace;
    bool lineInfo;
  } steps[] = {
      {"ON", true, false},   {"OFF", false, false}, {"", true, false},  {"XYZ", true, false},
      {"TURBO", true, true}, {"OFF", false, true},  {"ON", true, true},
  };
  CompilerFixture fx;
  for (const Step& s : steps) {
    Operands o;
    o.Op1 = s.operand;
    pDebug(o, fx.Out());
    EXPECT_EQ(g.TraceOn, s.trace) << s.operand;
    EXPECT_EQ(g.LineInfoOn, s.lineInfo) << s.operand;
  }
  EXPECT_EQ(fx.Asm(), "");
}

}  // namespace
}  // namespace kalora
