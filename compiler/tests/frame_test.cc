// The frame: the program end in the forms the golden cases of whole
// programs do not reach, and the order rules of the unit forms.
#include <gtest/gtest.h>

#include <string>

#include "compiler/kalora.h"
#include "compiler/tests/compiler_fixture.h"

namespace kalora {
namespace {

using testing::CompilerFixture;

// Calls the handlers for the program end and the unit forms directly on a fixture and compares the
// text they write and the state they leave in g. SetUnit gives g the options of one DUAL unit,
// which these forms depend on. UnitDataState carries the order between the calls: START needs 1
// and moves it to 2, and a form that comes too early leaves it unchanged. Each test sets that
// state by hand instead of compiling the statements before it.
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

TEST(ProgramEnd, OnlyTheMissingTasksAreAdded) {
  CompilerFixture fx;
  g.opt.SegCode = "CODE4";
  g.LineNumber = 40;
  // Marks one task as already present, so no PIS_FAST_ procedure appears below while the other
  // three are added as stubs.
  g.FastMissing = false;
  pWriteProgramEnd(fx.Out());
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

TEST(ProgramEnd, DeniedInUnits) {
  CompilerFixture fx;
  SetUnit(3, "03", "04");
  pWriteProgramEnd(fx.Out());
  EXPECT_EQ(fx.Asm(), "   INSTRUKCE NEPOVOLENA V JEDNOTCE (UNIT)\r\n");
  EXPECT_EQ(g.ErrorCode, 143);
  // The refused end still counts as seen.
  EXPECT_TRUE(g.StopSeen);
}

TEST(VersionRecord, MarkerIsRawBytes) {
  // The lengths are given because the marker holds a zero byte, where a plain C string would end.
  // The first piece is 28 characters of text and four marker bytes, 32 in all.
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
  pStartStatement(o, fx.Out());
  pMainStart(o, fx.Out());
  EXPECT_EQ(g.ErrorCode, 142);
  // The state is still 0: neither refused call may count as an opened part.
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
  pStartStatement(o, fx.Out());
  EXPECT_EQ(g.UnitDataState, 2);
  g.LineNumber = 61;
  pStartStatement(o, fx.Out());
  EXPECT_EQ(fx.Asm(),
            ";  ... LINE 60\r\n"
            "DATAROZ ENDS\r\n"
            "\r\n");
}

TEST(UnitForms, MainEndWithResultsOnTheStack) {
  CompilerFixture fx;
  SetUnit(4, "04", "05");
  g.LineNumber = 70;
  // One result left on the stack is enough for the end to be refused with error 104, and the
  // message stands in place of the closing code.
  g.StackDepth = 1;
  Operands o;
  pMainEnd(o, fx.Out());
  EXPECT_EQ(fx.Asm(),
            ";  ... LINE 70\r\n"
            "   NEVYROVNANY STACK V PROGRAMU\r\n");
  EXPECT_EQ(g.ErrorCode, 104);
}

}  // namespace
}  // namespace kalora
