// Program sections: what each start resets, the stack check of the ends,
// the refusals, the unit forms of the initialisation and clear sections,
// the DUAL procedures and CHECK. The templates themselves are checked line
// by line in the golden cases of whole programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/kalora.h"
#include "compiler/tests/compiler_fixture.h"
#include "dos/dos_console.h"
#include "dos/dos_process.h"
#include "dos/tests/temp_dir.h"

namespace kalora {
namespace {

using testing::CompilerFixture;

Operands NoOperands() {
  return Operands{};
}

Operands Named(const char* name) {
  Operands o;
  o.Op1 = name;
  return o;
}

// The emitter writes to the assembler file that fx.Asm() reads back, so a fixture has to be alive
// when this is called.
void Call(Handler h) {
  Operands o = NoOperands();
  Emitter out(g.files->Asm);
  h(o, out);
}

// Every start meets a state left dirty by an imagined earlier section and has to clean it. Tracing
// is the one result that differs by section: traceOff marks the starts that switch it off, while
// the module starts and PIS_HALT leave it on.
TEST(SectionStart, ResetsAndTracing) {
  struct Case {
    const char* name;
    Handler start;
    bool traceOff;
  } cases[] = {
      // clang-format off
      {"VSTUP", &pInputStart, false},        {"PRIPRAVNE_FUNKCE", &pBlockInitStart, false},
      {"ZAVERECNE_FUNKCE", &pBlockDoneStart, false}, {"PROVOZ_VYSTUP", &pMainStart, false},
      {"PIS_INIT", &pInitStart, true},       {"PIS_CLEAR", &pClearStart, true},
      {"PIS_HALT", &pHaltStart, false},      {"PIS_FAST", &pFastStart, true},
      {"PIS_CONT", &pContStart, true},       {"PIS_SFAST", &pSfastStart, true},
      {"PIS_FAR", &pFarStart, true},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompilerFixture fx;
    // PIS_CONT is refused without the 486 flag, and PIS_FAR without the flag and the protocol
    // together. Both are set so that no row of the table ends in a refusal.
    g.Cpu486 = true;
    g.opt.ProtocolQbus5 = true;
    g.LineNumber = 7;
    g.TraceOn = true;
    g.InDataSection = true;
    g.LogicLoaded = 7;
    g.StackDepth = 2;
    // A start leaves 255 here, so 0 is a value that shows a missed reset.
    g.ConditionOpen = 0;
    Call(c.start);
    EXPECT_EQ(g.TraceOn, !c.traceOff);
    EXPECT_FALSE(g.InDataSection);
    EXPECT_EQ(g.LogicLoaded, 0);
    EXPECT_EQ(g.StackDepth, 0);
    EXPECT_EQ(g.ConditionOpen, 255);
    EXPECT_EQ(g.ErrorCount, 0);
    // A start never carries trace code of its own.
    EXPECT_FALSE(g.MarkD);
    EXPECT_EQ(fx.Asm().find("INT 3"), std::string::npos);
  }
}

TEST(SectionStart, DebugOnBeforeTheFastTaskHasNoEffectInside) {
  CompilerFixture fx;
  g.LineNumber = 4;
  g.TraceOn = true;
  Call(&pFastStart);
  g.LineNumber = 5;
  // With tracing still on, this mark would be followed by MOV AKTUAL_LINE,5H and INT 3. The bare
  // mark in the expected text proves that the start switched tracing off for the lines after it
  // too.
  fx.Out().LineMark();
  EXPECT_EQ(fx.Asm(),
            ";  ... LINE 4\r\n"
            "PIS_FAST_ PROC FAR\r\n"
            "PIS_FAST__:\r\n"
            "\r\n"
            ";  ... LINE 5\r\n");
  // Each task has a flag of its own, and a start may lower only that one; otherwise a program with
  // PIS_FAST alone would count as having the other tasks as well.
  EXPECT_FALSE(g.FastMissing);
  EXPECT_TRUE(g.ContMissing);
  EXPECT_TRUE(g.SfastMissing);
}

// The two modules share the resume cell and the exit label. Only the line base tells them apart,
// so that is the value the second start has to replace.
TEST(SectionStart, BlockModulesSetTheStepContext) {
  CompilerFixture fx;
  Call(&pBlockInitStart);
  EXPECT_EQ(g.StepResumeCell, "PISPOK");
  EXPECT_EQ(g.StepExitLabel, "PIS_ZAVER__");
  EXPECT_EQ(g.StepLineBase, "???PRIPR_LINE-3");
  Call(&pBlockDoneStart);
  EXPECT_EQ(g.StepResumeCell, "PISPOK");
  EXPECT_EQ(g.StepExitLabel, "PIS_ZAVER__");
  EXPECT_EQ(g.StepLineBase, "???ZAVER_LINE-3");
}

// Every end: a result left in AH is no error, a result left on the PLC stack
// is, and its message then stands in place of the end's own lines.
TEST(SectionEnd, StackCheck) {
  // The ends are called directly with tracing on, without their starts. A record that is only the
  // line mark therefore shows that the end itself writes no trace code. PIS_HALT_END is such a
  // case, although its start leaves tracing on.
  struct Case {
    const char* name;
    Handler end;
    const char* record;  // what precedes the end's lines, with tracing on
    const char* lastLine;
  } cases[] = {
      // clang-format off
      {"VSTUP_END", &pInputEnd, ";  ... LINE 9\r\nMOV AKTUAL_LINE,9H\r\nINT 3\r\n", "VSTUP_ ENDP"},
      {"PRIPRAVNE_FUNKCE_END", &pBlockInitEnd, ";  ... LINE 9\r\nMOV AKTUAL_LINE,9H\r\nINT 3\r\n",
       "PRIPRAVNE_FUNKCE_ ENDP"},
      {"ZAVERECNE_FUNKCE_END", &pBlockDoneEnd, ";  ... LINE 9\r\nMOV AKTUAL_LINE,9H\r\nINT 3\r\n",
       "ZAVERECNE_FUNKCE_ ENDP"},
      {"PROVOZ_VYSTUP_END", &pMainEnd, ";  ... LINE 9\r\nMOV AKTUAL_LINE,9H\r\nINT 3\r\n",
       "PROVOZ_VYSTUP_ ENDP"},
      {"PIS_INIT_END", &pInitEnd, ";  ... LINE 9\r\n", "PIS_INIT_ ENDP"},
      {"PIS_CLEAR_END", &pClearEnd, ";  ... LINE 9\r\n", "PIS_CLEAR_ ENDP"},
      {"PIS_HALT_END", &pHaltEnd, ";  ... LINE 9\r\n", "PIS_HALT_ ENDP"},
      {"PIS_FAST_END", &pFastEnd, ";  ... LINE 9\r\n", "PIS_FAST_ ENDP"},
      {"PIS_CONT_END", &pContEnd, ";  ... LINE 9\r\n", "PIS_CONT_ ENDP"},
      {"PIS_SFAST_END", &pSfastEnd, ";  ... LINE 9\r\n", "PIS_SFAST_ ENDP"},
      {"PIS_FAR_END", &pFarEnd, ";  ... LINE 9\r\n", "CODE4 SEGMENT PARA PUBLIC USE16 'CODE_PLC_ROM'"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      CompilerFixture fx;
      // Used by the last row: after closing its own segment the far block reopens the program's
      // code segment, and the name in that line comes from here.
      g.opt.SegCode = "CODE4";
      g.LineNumber = 9;
      g.TraceOn = true;
      g.InDataSection = true;
      g.LogicLoaded = 7;
      Call(c.end);
      std::string out = fx.Asm();
      // Only the front and the tail are compared, as the lines between differ from one end to the
      // next.
      EXPECT_EQ(out.substr(0, std::string(c.record).size()), c.record);
      std::string tail = std::string(c.lastLine) + "\r\n\r\n";
      // Must come before the subtraction below: the sizes are unsigned, so an output shorter than
      // the tail would wrap round and make substr throw instead of giving a readable failure.
      ASSERT_GE(out.size(), tail.size());
      EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
      EXPECT_EQ(g.ErrorCount, 0);
      EXPECT_FALSE(g.InDataSection);
    }
    {
      CompilerFixture fx;
      g.LineNumber = 9;
      g.TraceOn = true;
      g.StackDepth = 1;
      Call(c.end);
      // The whole output is compared, not a prefix, so a stray RET or ENDP after the message would
      // fail. The line mark, and the trace code where there is any, go out before the stack is
      // checked.
      EXPECT_EQ(fx.Asm(), std::string(c.record) + "   NEVYROVNANY STACK V PROGRAMU\r\n");
      EXPECT_EQ(g.ErrorCode, 104);
      EXPECT_EQ(g.ErrorCount, 1);
      EXPECT_EQ(fx.Listing(), "###  CHYBA: 104   NEVYROVNANY STACK V PROGRAMU\r\n");
    }
  }
}

// A refused start writes nothing to the assembler file, not even its line mark, and its message
// goes to the listing alone. The stack error of the ends differs in this, as it appears in both
// files.
TEST(SectionStart, Refusals) {
  {
    CompilerFixture fx;
    g.TraceOn = true;
    Call(&pContStart);  // CPU02
    EXPECT_EQ(fx.Asm(), "");
    EXPECT_EQ(g.ErrorCode, 140);
    EXPECT_EQ(fx.Listing(), "###  CHYBA: 140   INSTRUKCE NEPOVOLENA PRO CPU02\r\n");
    EXPECT_FALSE(g.ContMissing);  // the program end adds no PIS_CONT of its own
    // The refusal does not undo the switch: tracing goes off just as for an accepted PIS_CONT.
    EXPECT_FALSE(g.TraceOn);
  }
  // Each pass meets one condition of PIS_FAR and misses the other: first the protocol without the
  // 486, then the 486 without the protocol. Missing either one is enough for the refusal.
  for (bool cpu486 : {false, true}) {
    CompilerFixture fx;
    g.Cpu486 = cpu486;
    g.opt.ProtocolQbus5 = !cpu486;
    g.CodeSelector = "SelSupPIS1_SH";
    Call(&pFarStart);
    EXPECT_EQ(fx.Asm(), "");
    EXPECT_EQ(fx.Listing(), "###  CHYBA: 140   INSTRUKCE NEPOVOLENA\r\n");
    EXPECT_FALSE(g.FarSeen);
    EXPECT_FALSE(g.FarOpen);
    // An accepted far start changes this selector for the procedures declared after it. A refused
    // one has to leave it alone, or their pointers would name a segment that was never opened.
    EXPECT_EQ(g.CodeSelector, "SelSupPIS1_SH");
  }
}

TEST(SectionStart, UnitZeroOnlyStartsInAUnit) {
  for (Handler start : {&pBlockInitStart, &pBlockDoneStart, &pHaltStart}) {
    CompilerFixture fx;
    g.opt.UnitNumber = 3;
    g.opt.UnitText = "03";
    g.StackDepth = 1;
    Call(start);
    EXPECT_EQ(fx.Asm(), "");
    EXPECT_EQ(fx.Listing(), "###  CHYBA: 143   INSTRUKCE NEPOVOLENA V JEDNOTCE (UNIT)\r\n");
    EXPECT_EQ(g.StepResumeCell, "");
    // The depth of 1 survives, and the step cell above stays empty, because the unit check comes
    // before the resets and a refused start leaves the section state as it was.
    EXPECT_EQ(g.StackDepth, 1);
  }
}

TEST(UnitSections, InitAndClearPublishPointers) {
  CompilerFixture fx;
  // The pointers go to the link file, so it has to be open before the first start.
  fx.OpenLink();
  g.opt.DualTarget = true;
  g.opt.UnitNumber = 3;
  g.opt.UnitText = "03";
  g.opt.UnitCode = "CODE_UNIT03";
  // Becomes the second word of each pointer. Offset and selector are two DW lines, together the
  // four bytes that the other side declares as DWORD.
  g.CodeSelector = "SelSupE003_SH";
  g.LineNumber = 20;
  g.TraceOn = true;
  g.StackDepth = 0;
  g.LogicLoaded = 7;
  Call(&pInitStart);
  EXPECT_TRUE(g.InitInUnit);
  // The two sections are recorded separately: starting the initialisation must not make the clear
  // section count as present.
  EXPECT_FALSE(g.ClearInUnit);
  EXPECT_FALSE(g.TraceOn);
  EXPECT_EQ(g.LogicLoaded, 7);  // not reset in the unit form
  g.LineNumber = 21;
  Call(&pInitEnd);
  g.LineNumber = 22;
  Call(&pClearStart);
  g.LineNumber = 23;
  Call(&pClearEnd);
  EXPECT_TRUE(g.ClearInUnit);
  EXPECT_EQ(fx.Link(),
            "ifdef ??UNIT03\r\n"
            "PUBLIC POINT_PROCINIT_03\r\n"
            "POINT_PROCINIT_03 DW OFFSET PROCINIT_03_0\r\n"
            "DW SelSupE003_SH\r\n"
            "else\r\n"
            "EXTRN POINT_PROCINIT_03:DWORD\r\n"
            "endif\r\n"
            "ifdef ??UNIT03\r\n"
            "PUBLIC POINT_PROCCLEAR_03\r\n"
            "POINT_PROCCLEAR_03 DW OFFSET PROCCLEAR_03_0\r\n"
            "DW SelSupE003_SH\r\n"
            "else\r\n"
            "EXTRN POINT_PROCCLEAR_03:DWORD\r\n"
            "endif\r\n");
  EXPECT_EQ(fx.Asm(),
            ";  ... LINE 20\r\n"
            "CODE_UNIT03 SEGMENT PARA PUBLIC USE16 'CODE'\r\n"
            "PROCINIT_03_0 PROC FAR\r\n"
            "\r\n"
            ";  ... LINE 21\r\n"
            "RET\r\n"
            "PROCINIT_03_0 ENDP\r\n"
            "CODE_UNIT03 ENDS\r\n"
            "\r\n"
            ";  ... LINE 22\r\n"
            "CODE_UNIT03 SEGMENT PARA PUBLIC USE16 'CODE'\r\n"
            "PROCCLEAR_03_0 PROC FAR\r\n"
            "\r\n"
            ";  ... LINE 23\r\n"
            "RET\r\n"
            "PROCCLEAR_03_0 ENDP\r\n"
            "CODE_UNIT03 ENDS\r\n"
            "\r\n");
}

TEST(DualProcedures, BeginEndCall) {
  CompilerFixture fx;
  fx.OpenLink();
  g.opt.DualTarget = true;
  g.opt.UnitText = "00";
  g.CodeSelector = "SelSupPIS1_SH";
  g.LineNumber = 30;
  Operands o = Named("OSA");
  pProcBegin(o, fx.Out());
  g.LineNumber = 31;
  // The handlers take the operands by non-const reference, so they are filled anew before each
  // call instead of being reused.
  o = Named("OSA");
  pProcCall(o, fx.Out());
  g.LineNumber = 32;
  o = Named("OSA");
  pProcEnd(o, fx.Out());
  // The cell for the return address stands only in the defining branch, beside the pointer. Other
  // units call through the pointer and need no access to the cell.
  EXPECT_EQ(fx.Link(),
            "ifdef ??UNIT00\r\n"
            "PUBLIC POINT_PROC_OSA\r\n"
            "POINT_PROC_OSA DW OFFSET PROC_OSA_0\r\n"
            "DW SelSupPIS1_SH\r\n"
            "??NAVRAT_OSA DD 0\r\n"
            "else\r\n"
            "EXTRN POINT_PROC_OSA:DWORD\r\n"
            "endif\r\n");
  EXPECT_EQ(fx.Asm(),
            ";  ... LINE 30\r\n"
            "JMP PROC_OSA_END\r\n"
            "PROC_OSA_0 PROC FAR\r\n"
            "POP ESI\r\n"
            "MOV ??NAVRAT_OSA,ESI\r\n"
            "\r\n"
            ";  ... LINE 31\r\n"
            "CALL DWORD PTR POINT_PROC_OSA\r\n"
            ";  ... LINE 32\r\n"
            "MOV ESI,??NAVRAT_OSA\r\n"
            "PUSH ESI\r\n"
            "RET\r\n"
            "PROC_OSA_0 ENDP\r\n"
            "PROC_OSA_END:\r\n"
            "\r\n");
  EXPECT_EQ(g.ErrorCount, 0);
}

// The DUAL far block: its version record, the PLC data selector, the entry
// into the unit chain at its end, and the far selector for the pointers of
// procedures declared after it.
TEST(FarBlock, DualForm) {
  CompilerFixture fx;
  fx.OpenLink();
  g.opt.DualTarget = true;
  g.opt.ProtocolQbus5 = true;
  g.Cpu386 = g.Cpu486 = true;
  g.opt.SegCode = "CODE4";
  g.opt.UnitText = "00";
  g.CodeSelector = "SelSupPIS1_SH";
  g.LineNumber = 8;
  Call(&pFarStart);
  EXPECT_TRUE(g.FarOpen);
  g.LineNumber = 9;
  Operands o = Named("P");
  // P is begun but not ended, as only its pointer matters here. It is declared inside the far
  // block, so the link file must show SelSupPIS2_SH for it and not the SelSupPIS1_SH set above.
  pProcBegin(o, fx.Out());
  g.LineNumber = 10;
  Call(&pFarEnd);
  EXPECT_FALSE(g.FarOpen);
  EXPECT_TRUE(g.FarSeen);
  // The length of 8 is given because the fifth byte is zero; built from the literal alone, the
  // string would stop after four bytes and the comparison would miss the rest.
  const std::string marker("\xFA\xFE\xFF\xF9\0\xA5\x06\xF9", 8);
  // clang-format off
  EXPECT_EQ(fx.Asm(),
            "CODE4 ENDS\r\n"
            "ASSUME CS:CODE5\r\n"
            "CODE5 SEGMENT PARA PUBLIC USE16 'CODE'\r\n"
            "PUBLIC PIS_FAR_ROM\r\n"
            "PUBLIC PIS_FAR_BEGIN\r\n"
            "PIS_FAR_BEGIN SW_VERZS <'" + marker + "','P02',,,,'6.xxx',,,,20H>\r\n"
            "DF10000 DW 10000\r\n"
            "DF1000 DW 1000\r\n"
            "DF100 DB 100\r\n"
            "DF10 DB 10\r\n"
            "DF6 DW 6\r\n"
            "PIS_FAR_ROM PROC FAR\r\n"
            "MOV AX,SelSupDPLC_SH\r\n"
            "MOV ES,AX\r\n"
            "\r\n"
            ";  ... LINE 9\r\n"
            "JMP PROC_P_END\r\n"
            "PROC_P_0 PROC FAR\r\n"
            "POP ESI\r\n"
            "MOV ??NAVRAT_P,ESI\r\n"
            "\r\n"
            ";  ... LINE 10\r\n"
            "JMPF <CODE_UNIT03:PIS_UNIT03>,SelSupE003_SH\r\n"
            "PIS_FAR_ROM ENDP\r\n"
            "CODE5 ENDS\r\n"
            "ASSUME CS:CODE4\r\n"
            "\r\n"
            "CODE4 SEGMENT PARA PUBLIC USE16 'CODE'\r\n"
            "\r\n");
  // clang-format on
  EXPECT_NE(fx.Link().find("DW SelSupPIS2_SH\r\n"), std::string::npos);
}

// Without a name no label can be formed, so the message stands alone in the assembler file, with
// no line mark before it. The link file stays empty, which keeps out a pointer that has no
// procedure behind it.
TEST(DualProcedures, MissingName) {
  struct Case {
    void (*handler)(Operands&, Emitter&);
    const char* message;
  } cases[] = {
      {&pProcBegin, "   CHYBI OPERAND V INSTRUKCI PROC_BEGIN"},
      {&pProcEnd, "   CHYBI OPERAND V INSTRUKCI PROC_END"},
      {&pProcCall, "   CHYBI OPERAND V INSTRUKCI PROC_CALL"},
  };
  for (const Case& c : cases) {
    CompilerFixture fx;
    fx.OpenLink();
    Call(c.handler);
    EXPECT_EQ(fx.Asm(), std::string(c.message) + "\r\n");
    EXPECT_EQ(fx.Link(), "");
    EXPECT_EQ(g.ErrorCode, 129);
  }
}

TEST(Check, EmptyLineOrTheStackError) {
  {
    CompilerFixture fx;
    g.LineNumber = 3;
    // A result held in the accumulator does not count as an unbalanced stack, as with the section
    // ends.
    g.LogicLoaded = 7;
    Call(&pCheck);
    EXPECT_EQ(fx.Asm(), ";  ... LINE 3\r\n\r\n");
    EXPECT_EQ(g.ErrorCount, 0);
  }
  {
    CompilerFixture fx;
    g.LineNumber = 3;
    g.StackDepth = 2;
    Call(&pCheck);
    EXPECT_EQ(fx.Asm(), ";  ... LINE 3\r\n   NEVYROVNANY STACK V PROGRAMU\r\n");
    EXPECT_EQ(g.ErrorCode, 104);
    // CHECK reports the depth and does not repair it, so a later section end still finds the 2 and
    // raises the error itself.
    EXPECT_EQ(g.StackDepth, 2);
  }
}

// The Czech keywords and the MODULE_ forms are one statement each: a
// program written with either compiles to the same assembler file.
TEST(SectionKeywords, BothFormsCompileAlike) {
  const char* czech =
      "PIS_INIT\r\nPIS_INIT_END\r\nPIS_CLEAR\r\nPIS_CLEAR_END\r\nPIS_HALT\r\nPIS_HALT_END\r\n"
      "VSTUP\r\nVSTUP_END\r\nPRIPRAVNE_FUNKCE\r\nPRIPRAVNE_FUNKCE_END\r\nZAVERECNE_FUNKCE\r\n"
      "ZAVERECNE_FUNKCE_END\r\nPROVOZ_VYSTUP\r\nPROVOZ_VYSTUP_END\r\nPIS_FAST\r\nPIS_FAST_END\r\n"
      "PIS_CONT\r\nPIS_CONT_END\r\nPIS_FAR\r\nPIS_FAR_END\r\n";
  // Has to list the same sections in the same order as the text above, since the two outputs are
  // compared whole, line marks included.
  const char* module =
      "MODULE_INIT\r\nMODULE_INIT_END\r\nMODULE_CLEAR\r\nMODULE_CLEAR_END\r\nMODULE_HALT\r\n"
      "MODULE_HALT_END\r\nMODULE_INPUT\r\nMODULE_INPUT_END\r\nMODULE_BLOCK_INIT\r\n"
      "MODULE_BLOCK_INIT_END\r\nMODULE_BLOCK_DONE\r\nMODULE_BLOCK_DONE_END\r\nMODULE_MAIN\r\n"
      "MODULE_MAIN_END\r\nMODULE_FAST\r\nMODULE_FAST_END\r\nMODULE_CONT\r\nMODULE_CONT_END\r\n"
      "MODULE_FAR\r\nMODULE_FAR_END\r\n";
  dos::testing::TempDir tmp;
  std::string console;
  dos::ScopedConsoleSink sink(&console);
  dos::ScopedProgramPath path("/opt/korvet/bin/kalora");
  std::string outputs[2];
  const char* sources[2] = {czech, module};
  // Both passes use the same file names, so no difference can come from a name, and each output is
  // read before the next pass replaces it. CPU04 in the source and QBUS5 on the command line are
  // there for PIS_CONT and PIS_FAR, which are refused otherwise.
  for (int i = 0; i < 2; ++i) {
    // The passed-through DATAROZ pair gives the merge its segment.
    std::string source = std::string("CPU04\r\nDATAROZ SEGMENT\r\nDATAROZ ENDS\r\n") + sources[i];
    dos::testing::WriteHostFile("prog.pis", source);
    ASSERT_EQ(KaloraRun({"prog.pis", "EPROM", "QBUS5"}), 0) << console;
    outputs[i] = dos::testing::ReadHostFile("PROG.ASM");
  }
  // The compile state is global and outlives KaloraRun, so it is cleared for the tests that
  // follow.
  ResetCompileState();
  EXPECT_EQ(outputs[0], outputs[1]);
  // Two outputs cut short at the same place would also be equal. The far block is the last section
  // of the source, so its ENDP shows that the compilation reached it.
  EXPECT_NE(outputs[0].find("PIS_FAR_ROM ENDP"), std::string::npos);
}

}  // namespace
}  // namespace kalora
