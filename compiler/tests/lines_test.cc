/*
 * Table-driven checks that follow a source line from its raw bytes to the text written for it. The
 * splitter and the in-place editing helpers are tested first on their own, then pPrepareLine,
 * which runs them together and leaves its results in the shared state g. The later tests cover the
 * output side: line records, the Emitter's calls and the listing. Tests that use g or the output
 * files construct a CompilerFixture first, set the fields of g they need, and read the result back
 * as text through the fixture.
 */
#include <gtest/gtest.h>

#include <string>

#include "compiler/kalora.h"
#include "compiler/tests/compiler_fixture.h"

namespace kalora {
namespace {

using testing::CompilerFixture;

// The expected strings stand in the order of fSplitLine's output parameters. Since text is a C
// string, a line holding a zero byte cannot be written as a row.
struct SplitCase {
  const char* text;
  int maxFields;
  const char* f1;
  const char* f2;
  const char* f3;
  const char* f4;
  const char* rest;
  const char* label;
  const char* comment;
};

TEST(SplitLine, FieldsRestLabelComment) {
  const std::string w40(40, 'W');
  // Five characters over the field limit of 40, so that a cut is visible.
  const std::string w45 = std::string(45, 'W');
  const std::string w45text = w45 + " X";
  // With maxFields 4, "A,B,C,D,E,F" fills the four fields and leaves "E,F" uncut as the rest. The
  // literals with hex escapes are broken into pieces because a hex escape takes every hex digit
  // after it: "\xC4B" would be read as one character.
  const SplitCase cases[] = {
      // clang-format off
      {"LAB1: LDR X.1", 1, "LDR", "", "", "", "X.1", "LAB1:", ""},
      {"STO A , B ; x", 1, "STO", "", "", "", "A , B ", "", "; x"},
      {"A,B,C,D,E,F", 4, "A", "B", "C", "D", "E,F", "", ""},
      {"A B C", 1, "A", "", "", "", "B C", "", ""},
      // A blank before the colon makes the word the mnemonic.
      {"A :B", 1, "A", "", "", "", "B", "", ""},
      {"X:Y,Z", 4, "Y", "Z", "", "", "", "X:", ""},
      {"  =LAB: X", 1, "X", "", "", "", "", "LAB:", ""},
      // A second label replaces the first.
      {"A: B: C", 1, "C", "", "", "", "", "B:", ""},
      {";only a comment; and more", 4, "", "", "", "", "", "", ";only a comment; and more"},
      {"LDR X;c;d", 1, "LDR", "", "", "", "X", "", ";c;d"},
      // The rest keeps delimiters up to the comment.
      {"MOV AX, [BX+2] ; x", 1, "MOV", "", "", "", "AX, [BX+2] ", "", "; x"},
      // Every word character of the class table, and delimiters between.
      {"@?+.-()[]'$_09azAZ=*/#\"x", 4, "@?+.-()[]'$_09azAZ", "x", "", "", "", "", ""},
      {"A\xC4" "B\x01" "C\tD", 4, "A", "B", "C", "D", "", "", ""},
      {"", 4, "", "", "", "", "", "", ""},
      // maxFields out of range: status 1 and nothing.
      {"A B", 0, "", "", "", "", "", "", ""},
      {"A B", 5, "", "", "", "", "", "", ""},
      // clang-format on
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Every output starts as "old", so one the splitter forgets to clear fails the comparison. The
    // rows with 0 and 5 fields rely on this: status 1 must still empty all seven strings.
    std::string f1 = "old", f2 = "old", f3 = "old", f4 = "old", rest = "old", label = "old",
                comment = "old";
    int status = fSplitLine(c.text, c.maxFields, f1, f2, f3, f4, rest, label, comment);
    EXPECT_EQ(status, c.maxFields >= 1 && c.maxFields <= 4 ? 0 : 1);
    EXPECT_EQ(f1, c.f1);
    EXPECT_EQ(f2, c.f2);
    EXPECT_EQ(f3, c.f3);
    EXPECT_EQ(f4, c.f4);
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(label, c.label);
    EXPECT_EQ(comment, c.comment);
  }

  // Fields keep 40 characters; the label of a long word likewise.
  std::string f1, f2, f3, f4, rest, label, comment;
  // The five characters beyond the limit are dropped with their word. They do not spill into the
  // second field, which is "X".
  fSplitLine(w45text, 4, f1, f2, f3, f4, rest, label, comment);
  EXPECT_EQ(f1, w40);
  EXPECT_EQ(f2, "X");
  // The colon comes on top of the 40 characters, so a label can be 41 long.
  fSplitLine(w45 + ": X", 1, f1, f2, f3, f4, rest, label, comment);
  EXPECT_EQ(label, w40 + ":");
  EXPECT_EQ(f1, "X");
}

TEST(LineEditing, CaseBlanksTabs) {
  // Each input goes separately through three functions. For "\t <x>\ty ", pBlankTabs turns the tab
  // and the angle brackets into blanks and drops the leading ones, giving "x  y " with the
  // trailing blank kept. pRemoveBlanks takes out blanks even between quotes but keeps tabs.
  struct Case {
    const char* in;
    const char* upcased;
    const char* blanked;
    const char* noBlanks;
  } cases[] = {
      {"ldr 'a b' c", "LDR 'a b' c", "ldr 'a b' c", "ldr'ab'c"},
      {"\t <x>\ty ", "\t <X>\tY ", "x  y ", "\t<x>\ty"},
      {"  \t  ", "  \t  ", "", "\t"},
      {"\xe1z'Z", "\xe1Z'Z", "\xe1z'Z", "\xe1z'Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string t = c.in;
    pUpcaseOutsideQuotes(t);
    EXPECT_EQ(t, c.upcased);
    // The functions edit their argument in place, so each one needs a new copy of the input.
    t = c.in;
    pBlankTabs(t);
    EXPECT_EQ(t, c.blanked);
    t = c.in;
    pRemoveBlanks(t);
    EXPECT_EQ(t, c.noBlanks);
  }
  EXPECT_EQ(pLowerCase("C:\\PRG\\Test.PIS\xC1"), "c:\\prg\\test.pis\xC1");
  // The backquote and the brace are the ASCII neighbours of a and z, so a range check that is one
  // too wide would change them.
  EXPECT_EQ(pUpCase("abz{`\xe1"), "ABZ{`\xe1");
}

TEST(PrepareLine, SplitsWhatTheDriverUses) {
  // The operands come from a second split, made after the blanks are removed. That is why "a and
  // b" arrives as the single operand AANDB and 'a b' as 'AB' without its blank, while the listed
  // and work lines keep theirs. A fifth operand and what follows it go to extra.
  struct Case {
    const char* raw;
    const char* listed;
    const char* work;  // after the label is removed
    const char* label;
    const char* mnemonic;
    const char* op1;
    const char* op2;
    const char* op3;
    const char* op4;
    const char* extra;
    const char* comment;
  } cases[] = {
      {"lab1: ldr x.1", "LAB1: LDR X.1", "LDR X.1", "LAB1:", "LDR", "X.1", "", "", "", "", ""},
      {"LDR 'a b'", "LDR 'a b'", "LDR 'a b'", "", "LDR", "'ab'", "", "", "", "", ""},
      {" \t \t", " \t \t", "", "", "", "", "", "", "", "", ""},
      {"STO A , B ; x", "STO A , B ; X", "STO A , B ; X", "", "STO", "A", "B", "", "", "", "; X"},
      {"X <Y>", "X <Y>", "X  Y ", "", "X", "Y", "", "", "", "", ""},
      // A first operand with a colon is a label of the second split: dropped.
      {"LDR A:B,C", "LDR A:B,C", "LDR A:B,C", "", "LDR", "B", "C", "", "", "", ""},
      {"TEX0 t,5,l,3,x,y", "TEX0 T,5,L,3,X,Y", "TEX0 T,5,L,3,X,Y", "", "TEX0", "T", "5", "L", "3",
       "X,Y", ""},
      {"\tfl 1,a and b", "\tFL 1,A AND B", "FL 1,A AND B", "", "FL", "1", "AANDB", "", "", "", ""},
      {"l2:\t; note", "L2:\t; NOTE", "; NOTE", "L2:", "", "", "", "", "", "", "; NOTE"},
  };
  CompilerFixture fx;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    g.RawLine = c.raw;
    pPrepareLine();
    // Removing the label shortens WorkLine so that it starts at the mnemonic, but g.Label keeps
    // its text for the check below.
    if (!g.Label.empty()) pRemoveLabel();
    EXPECT_EQ(g.ListedLine, c.listed);
    EXPECT_EQ(g.WorkLine, c.work);
    EXPECT_EQ(g.Label, c.label);
    EXPECT_EQ(g.Mnemonic, c.mnemonic);
    EXPECT_EQ(g.Op1, c.op1);
    EXPECT_EQ(g.Op2, c.op2);
    EXPECT_EQ(g.Op3, c.op3);
    EXPECT_EQ(g.Op4, c.op4);
    EXPECT_EQ(g.ExtraOperands, c.extra);
    EXPECT_EQ(g.Comment, c.comment);
  }
}

TEST(LineMark, RecordForms) {
  struct Case {
    bool lineInfo, trace, dual, winDebug;
    int line;
    const char* record;
    bool markD;
  } cases[] = {
      {false, false, false, false, 12, ";  ... LINE 12\r\n", false},
      {false, true, false, false, 12, ";  ... LINE 12\r\nMOV AKTUAL_LINE,12H\r\nINT 3\r\n", true},
      {false, true, false, true, 12, ";  ... LINE 12\r\nMOV AKTUAL_LINE,12H\r\nINT 3\r\n", true},
      {false, true, true, false, 12, ";  ... LINE 12\r\nMOV ESI,12H\r\nINT 207\r\n", true},
      {false, true, true, true, 10001, ";  ... LINE 10001\r\nMOV ESI,10001\r\nINT 207\r\n", true},
      {false, false, true, true, 7, ";  ... LINE 7\r\n", false},
      // The debug-information record wins over tracing and repeats the line as read.
      {true, true, false, false, 3, "    ?debug  L 3\r\n; ldr x.1\t;c\r\n", true},
  };
  for (const Case& c : cases) {
    // A new fixture for each row keeps earlier records out of the text compared.
    CompilerFixture fx;
    g.LineInfoOn = c.lineInfo;
    g.TraceOn = c.trace;
    g.opt.DualTarget = c.dual;
    g.opt.WinDebug = c.winDebug;
    g.LineNumber = c.line;
    g.RawLine = "ldr x.1\t;c";
    fx.Out().LineMark();
    EXPECT_EQ(fx.Asm(), c.record);
    EXPECT_EQ(g.MarkD, c.markD);
  }
}

// Line joins its arguments and ends the line, Lines takes text that carries its own line ends, and
// Put leaves the line open until EndLine.
TEST(Emitter, LinesAsTheyAreCalled) {
  CompilerFixture fx;
  Emitter& out = fx.Out();
  const std::string name = "X1";
  out.Line("L1:");
  out.Line("MOV BYTE PTR ", name, ",CL");
  out.EmptyLine();
  out.Lines("A\r\nB\r\n");
  out.Put("C");
  out.Put(',');
  out.Put(std::string_view("D"));
  out.EndLine();
  out.LineComment();
  EXPECT_EQ(fx.Asm(), "L1:\r\nMOV BYTE PTR X1,CL\r\n\r\nA\r\nB\r\nC,D\r\n;  ... LINE 0\r\n");
}

TEST(Listing, ColumnsAndMarkers) {
  // The number is right-aligned in four columns, or in eight with WinDebug, and the marker
  // follows. A longer number is not cut: 10000 and 123456789 each push the rest one column to the
  // right.
  struct Case {
    bool winDebug;
    int line;
    std::string_view marker;
    const char* expected;
  } cases[] = {
      {false, 12, kMarkD, "  12 D    \tLDR X\r\n"},
      {false, 13, kMarkC, "  13 C    \tLDR X\r\n"},
      {false, 10000, kMarkNone, "10000      \tLDR X\r\n"},
      {true, 12, kMarkD, "      12 D    \tLDR X\r\n"},
      {true, 123456789, kMarkC, "123456789 C    \tLDR X\r\n"},
  };
  for (const Case& c : cases) {
    CompilerFixture fx;
    g.opt.WinDebug = c.winDebug;
    g.LineNumber = c.line;
    g.ListedLine = "\tLDR X";
    WriteListingLine(c.marker);
    EXPECT_EQ(fx.Listing(), c.expected);
  }
  CompilerFixture fx;
  g.SourceBase = "PROG";
  g.SourceExt = ".PIS";
  pWriteListingHead();
  EXPECT_EQ(fx.Listing(), "$LS1 01\r\n[PROG.PIS]\r\n\r\n");
}

}  // namespace
}  // namespace kalora
