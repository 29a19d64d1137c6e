#include <gtest/gtest.h>

#include <array>
#include <string>

#include "compiler/kalora.h"
#include "compiler/tests/compiler_fixture.h"

namespace kalora {
namespace {

using testing::CompilerFixture;

// The example of the data declarations: a labelled record in the data
// section with two empty names, record type 5.
TEST(Records, LabelledDeclarationTakesThePendingLabel) {
  CompilerFixture fx;
  g.RecordTypeNumber = 5;
  g.LineNumber = 12;
  g.PendingLabel = "XIN";
  g.LabelPending = true;
  Operands o;
  o.Line = "DFM A1,A2,A3,A4,A5,A6,,";
  pDeclareRecord(o, fx.Out());
  EXPECT_EQ(fx.Asm(),
            ";  ... LINE 12\r\n"
            "??5R RECORD ????1:1,????2:1,?A6:1,?A5:1,?A4:1,?A3:1,?A2:1,?A1:1\r\n"
            "???1 EQU XIN\r\n"
            "???2 EQU XIN\r\n"
            "A6 EQU XIN\r\n"
            "A5 EQU XIN\r\n"
            "A4 EQU XIN\r\n"
            "A3 EQU XIN\r\n"
            "A2 EQU XIN\r\n"
            "A1 EQU XIN\r\n"
            "_?XIN = 1\r\n"
            "XIN ??5R <>\r\n");
  EXPECT_FALSE(g.LabelPending);
  EXPECT_EQ(g.AnonRecordNumber, 0);
  EXPECT_EQ(g.RecordTypeNumber, 6);
  EXPECT_EQ(g.DummyFieldNumber, 3);
}

// The header's records are given with "-" for the unused bits; a DFM line
// and the header must give the same text for the same names.
TEST(Records, HeaderRecordMatchesTheDeclaration) {
  std::string fromHeader, fromDfm;
  {
    CompilerFixture fx;
    g.LineNumber = 3;
    pWriteRecord(fx.Out(), "BZH02", {"KRX", "KRY", "KRZ", "KR4", "KR5", "KR6", "-", "-"});
    fromHeader = fx.Asm();
    EXPECT_EQ(g.RecordTypeNumber, 2);
    EXPECT_EQ(g.DummyFieldNumber, 3);
  }
  {
    CompilerFixture fx;
    g.LineNumber = 3;
    g.PendingLabel = "BZH02";
    g.LabelPending = true;
    Operands o;
    o.Line = "DFM KRX,KRY,KRZ,KR4,KR5,KR6,,";
    pDeclareRecord(o, fx.Out());
    fromDfm = fx.Asm();
  }
  EXPECT_EQ(fromHeader, fromDfm);
  EXPECT_NE(fromHeader.find("??1R RECORD ????1:1,????2:1,?KR6:1,"), std::string::npos);
}

// Only the DUAL forms end in an empty line.
TEST(ClearData, EachFormEndsItsOwnWay) {
  struct Case {
    bool dual;
    const char* from;
    const char* to;
    const char* tail;  // the last lines written
  } cases[] = {
      {false, "B1", "B9", "MOV CX,B9-B1\r\nREP STOS BYTE PTR ES:[DI]\r\n"},
      {false, "GLOBAL", "ALL", "MOV CX,ALL-GLOBAL\r\nREP STOS BYTE PTR ES:[DI]\r\n"},
      {true, "GLOBAL", "ALL",
       "REP STOS BYTE PTR ES:[DI]\r\n"
       "MOV AX,SelSupDPLC_SH\r\nMOV ES,AX\r\n\r\n"},
      {true, "INTERNAL", "ALL", "MOV CX,0FFF0h\r\nREP STOS BYTE PTR ES:[DI]\r\n\r\n"},
      {true, "B1", "B9", "MOV BYTE PTR B1[SI],AL\r\nINC SI\r\nCMP SI,CX\r\nJB $-9\r\n\r\n"},
  };
  for (const Case& c : cases) {
    CompilerFixture fx;
    g.opt.DualTarget = c.dual;
    g.LineNumber = 4;
    Operands o;
    o.Op1 = c.from;
    o.Op2 = c.to;
    pClearData(o, fx.Out());
    const std::string text = fx.Asm();
    const std::string tail = c.tail;
    SCOPED_TRACE(std::string(c.from) + (c.dual ? " DUAL" : ""));
    EXPECT_EQ(text.rfind(";  ... LINE 4\r\n", 0), 0u);
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
}

// A bad list is reported, yet the group's code is written as for a good one.
TEST(ConditionGroup, BadListIsReportedNotWritten) {
  CompilerFixture fx;
  g.LineNumber = 3;
  g.ConditionOpen = 255;
  Operands o;
  o.Line = "DFCOND X1 AMD X2";
  pConditionGroup(o, fx.Out());
  EXPECT_EQ(g.ErrorCount, 1);
  EXPECT_EQ(fx.Asm(),
            ";  ... LINE 3\r\n"
            "MOV DL,0\r\n"
            "MOV SI,?PAMCD_SI\r\n"
            "INC SI\r\n"
            "MOV ?PAMCD_SI,SI\r\n"
            "MOV AL,X1\r\n"
            "OR AL,NOT (MASK ?X1)\r\n"
            "CMP AL,DS:[SI]\r\n"
            "JZ $+6\r\n"
            "MOV DS:[SI],AL\r\n"
            "MOV DL,0FH\r\n");
  EXPECT_EQ(g.ConditionOpen, 0);
}

}  // namespace
}  // namespace kalora
