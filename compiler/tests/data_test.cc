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
    pWriteRecord("BZH02", {"KRX", "KRY", "KRZ", "KR4", "KR5", "KR6", "-", "-"});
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

}  // namespace
}  // namespace kalora
