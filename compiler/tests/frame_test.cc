// The frame: the head records of the header, the program end in the forms
// the golden cases of whole programs do not reach, and the order rules of
// the unit forms.
#include <gtest/gtest.h>

#include <string>

#include "compiler/kalora.h"
#include "compiler/tests/compiler_fixture.h"

namespace kalora {
namespace {

using testing::CompilerFixture;

void SetUnit(int number, const char* text, const char* next) {
  g.opt.DualTarget = true;
  g.Cpu386 = g.Cpu486 = true;
  g.opt.UnitNumber = static_cast<std::int16_t>(number);
  g.opt.UnitText = text;
  g.opt.NextUnitText = next;
  g.opt.LastUnit = number == 9;
  g.opt.UnitCode = std::string("CODE_UNIT") + text;
  g.opt.NextUnitCode = std::string("CODE_UNIT") + next;
}

TEST(Header, DebugInformationHeadAndLineComment) {
  CompilerFixture fx;
  g.opt.SourceName = "C:\\PRG\\TEST.PIS";
  g.SourceBase = "TEST";
  g.opt.SegCode = "CODE4";
  g.opt.LibraryMode = true;
  g.LineInfoOn = true;
  g.TraceOn = true;
  g.LineNumber = 2;
  pWriteHeader();
  EXPECT_TRUE(g.InDataSection);
  EXPECT_EQ(g.CodeSelector, "SelSupPIS1_SH");
  EXPECT_EQ(fx.Asm(),
            "\r\n"
            "    ?debug  V 300h\r\n"
            "    ?debug  S \"C:\\PRG\\TEST.PIS\"\r\n"
            "\r\n"
            ";  ... LINE 2\r\n"
            "Name TEST\r\n"
            "JUMPS\r\n"
            "\r\n"
            "ASSUME DS:DGROUP,CS:CODE4,SS:DGROUP\r\n"
            "DGROUP GROUP DATA1,DATAROZ\r\n"
            "\r\n"
            "DATA1 SEGMENT PARA PUBLIC USE16 'DATA_T1'\r\n"
            "%NOLIST\r\n"
            "INCLUDE INCLEXT.ASH\r\n"
            "%LIST\r\n"
            "DATA1 ENDS\r\n"
            "DATAROZ SEGMENT PARA COMMON USE16 'DATA'\r\n"
            "\r\n");
  EXPECT_EQ(g.RecordTypeNumber, 1);  // no predefined records in a library
}

TEST(ProgramEnd, OnlyTheMissingTasksAreAdded) {
  CompilerFixture fx;
  g.opt.SegCode = "CODE4";
  g.LineNumber = 40;
  g.FastMissing = false;
  pWriteProgramEnd();
  EXPECT_TRUE(g.StopSeen);
  EXPECT_EQ(fx.Asm(),
            ";  ... LINE 40\r\n"
            "PIS_CONT_ PROC FAR\r\n"
            "PIS_CONT__:\r\n"
            "RET\r\n"
            "PIS_CONT_ ENDP\r\n"
            "PIS_SFAST_ PROC FAR\r\n"
            "PIS_SFAST__:\r\n"
            "RET\r\n"
            "PIS_SFAST_ ENDP\r\n"
            "PIS_ZAVER_ PROC FAR\r\n"
            "PIS_ZAVER__:\r\n"
            "CALL PROVOZ_VYSTUP_\r\n"
            "RET\r\n"
            "PIS_ZAVER_ ENDP\r\n"
            "DT 4 DUP (0)\r\n"
            "CODE4 ENDS\r\n"
            "\r\n"
            "END\r\n");
}

TEST(ProgramEnd, FarBlockLeftOpen) {
  CompilerFixture fx;
  g.opt.SegCode = "CODE4";
  g.opt.ProtocolQbus5 = true;
  g.Cpu486 = true;
  g.FastMissing = g.ContMissing = g.SfastMissing = false;
  g.FarSeen = g.FarOpen = true;
  g.TraceOn = true;
  g.LineNumber = 12;
  pWriteProgramEnd();
  EXPECT_EQ(fx.Console(), "**Error** c:\\prg\\test.pis(12) 144    NEUZAVREN MODUL PIS_FAR\n");
  EXPECT_EQ(fx.Listing(), "###  CHYBA: 144   NEUZAVREN MODUL PIS_FAR\r\n");
  EXPECT_EQ(g.ErrorCount, 1);
  // The far block's own end is missing, so no empty far segment is added.
  EXPECT_EQ(fx.Asm(),
            ";  ... LINE 12\r\n"
            "PIS_ZAVER_ PROC FAR\r\n"
            "PIS_ZAVER__:\r\n"
            "CALL PROVOZ_VYSTUP_\r\n"
            "JMP FAR PTR PIS_FAR_ROM\r\n"
            "RET\r\n"
            "PIS_ZAVER_ ENDP\r\n"
            "CODE4 ENDS\r\n"
            "\r\n"
            "END\r\n");
  EXPECT_TRUE(g.TraceOn);
}

TEST(ProgramEnd, DeniedInUnits) {
  CompilerFixture fx;
  SetUnit(3, "03", "04");
  pWriteProgramEnd();
  EXPECT_EQ(fx.Asm(), "   INSTRUKCE NEPOVOLENA V JEDNOTCE (UNIT)\r\n");
  EXPECT_EQ(g.ErrorCode, 143);
  EXPECT_TRUE(g.StopSeen);
}

TEST(VersionRecord, MarkerIsRawBytes) {
  EXPECT_EQ(fVersionRecord("PIS_UNIT03_BEGIN", "P03"),
            std::string("PIS_UNIT03_BEGIN SW_VERZS <'\xFA\xFE\xFF\xF9", 32) +
                std::string("\0\xA5\x06\xF9", 4) + "','P03',,,,'6.xxx',,,,20H>");
}

TEST(UnitForms, DataStartMainInOrder) {
  CompilerFixture fx;
  SetUnit(4, "04", "05");
  g.LineNumber = 50;
  Operands o;
  // START before DATA, and MODULE_MAIN before START: nothing opened.
  pStartStatement(o);
  pMainStart(o);
  EXPECT_EQ(g.ErrorCode, 142);
  EXPECT_EQ(g.UnitDataState, 0);
  EXPECT_EQ(fx.Asm(),
            "\r\n"
            "   CHYBI MODUL DATA_UNIT (jeho umisteni musi predchazet)\r\n");
}

TEST(UnitForms, SecondStartWritesOnlyALineEnd) {
  CompilerFixture fx;
  SetUnit(4, "04", "05");
  g.UnitDataState = 1;
  g.LineNumber = 60;
  Operands o;
  pStartStatement(o);
  EXPECT_EQ(g.UnitDataState, 2);
  g.PendingText = "MOV AX,BX";  // what the statement before left
  g.LineNumber = 61;
  pStartStatement(o);
  EXPECT_EQ(fx.Asm(),
            ";  ... LINE 60\r\n"
            "DATAROZ ENDS\r\n"
            "\r\n");
}

TEST(UnitForms, MainEndWithResultsOnTheStack) {
  CompilerFixture fx;
  SetUnit(4, "04", "05");
  g.LineNumber = 70;
  g.StackDepth = 1;
  Operands o;
  pMainEnd(o);
  EXPECT_EQ(fx.Asm(),
            ";  ... LINE 70\r\n"
            "   NEVYROVNANY STACK V PROGRAMU\r\n");
  EXPECT_EQ(g.ErrorCode, 104);
}

}  // namespace
}  // namespace kalora
