// The error catalogue and the reports on the console and in the listing.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "compiler/kalora.h"
#include "compiler/tests/compiler_fixture.h"

namespace kalora {
namespace {

using testing::CompilerFixture;

// Checks how an error spreads from one report into the console, the listing, the assembler text
// and the counters in g. CompilerFixture captures the three texts and supplies the source name
// seen in the messages, so each test creates it before setting g. A plain report leaves the
// assembler text alone, while Refuse also writes the message there.
TEST(ReportError, ConsoleListingAndCount) {
  CompilerFixture fx;
  g.LineNumber = 17;
  pRaiseError(Err::kLdrMissing);
  EXPECT_EQ(fx.Console(), "**Error** c:\\prg\\test.pis(17) 100    CHYBI OPERAND INSTRUKCE LDR\n");
  EXPECT_EQ(fx.Listing(), "###  CHYBA: 100   CHYBI OPERAND INSTRUKCE LDR\r\n");
  EXPECT_EQ(fx.Asm(), "");  // a report writes no assembler text
  EXPECT_EQ(g.ErrorCode, 100);
  EXPECT_EQ(g.ErrorCount, 1);

  for (int i = 0; i < 300; ++i) pRaiseError(Err::kStack);
  // 301 reports have been made by now, but the count stops at 255 and does not wrap to a small
  // number or zero. ErrorCode still follows the latest report.
  EXPECT_EQ(g.ErrorCount, 255);
  EXPECT_EQ(g.ErrorCode, 101);
}

TEST(ReportError, OpenFarBlockHasACodeOfItsOwn) {
  CompilerFixture fx;
  g.LineNumber = 3;
  pRaiseError(Err::kStack);
  pRaiseError(Err::kFarNotClosed);
  EXPECT_EQ(fx.Console(),
            "**Error** c:\\prg\\test.pis(3) 101    CHYBA STACKU\n"
            "**Error** c:\\prg\\test.pis(3) 144    NEUZAVREN MODUL PIS_FAR\n");
}

TEST(ReportError, DeniedInUnit) {
  CompilerFixture fx;
  EXPECT_FALSE(fDeniedInUnit());
  EXPECT_EQ(g.ErrorCount, 0);
  // Unit 0 may use the instruction; with unit 3 the check itself reports error 143 and returns
  // true.
  g.opt.UnitNumber = 3;
  EXPECT_TRUE(fDeniedInUnit());
  EXPECT_EQ(g.ErrorCode, 143);
  EXPECT_EQ(fx.Console(),
            "**Error** c:\\prg\\test.pis(0) 143    INSTRUKCE NEPOVOLENA V JEDNOTCE (UNIT)\n");
}

TEST(ReportError, RefusedLineHoldsTheMessage) {
  CompilerFixture fx;
  g.LineNumber = 5;
  fx.Out().LineMark();
  // The second argument is joined to the message without a blank, which gives STO1NOP.
  fx.Out().Refuse(Err::kSto1Missing, "NOP");
  fx.Out().Refuse(Err::kJumMissing);
  EXPECT_EQ(fx.Asm(),
            ";  ... LINE 5\r\n"
            "   CHYBI OPERAND INSTRUKCE STO1NOP\r\n"
            "   CHYBI OPERAND V INSTRUKCI JUM\r\n");
  EXPECT_EQ(g.ErrorCount, 2);
}

TEST(ErrorCatalogue, MessagesAsTheSystemWritesThem) {
  std::set<std::pair<int, std::string>> seen;
  for (const ErrorEntry& e : kErrors) {
    std::string text = e.text;
    SCOPED_TRACE(text);
    EXPECT_EQ(text.substr(0, 3), "   ");
    EXPECT_NE(text[3], ' ');
    EXPECT_GE(e.code, 100);
    EXPECT_LE(e.code, 145);
    // The pair of code and text must be unique, so two entries may share a code if their texts
    // differ.
    EXPECT_TRUE(seen.insert({e.code, text}).second) << "listed twice";
  }
}

}  // namespace
}  // namespace kalora
