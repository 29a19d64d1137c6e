// Whole runs whose inputs are made by the test: long and odd sources, runs
// with errors (through a statement table with a failing handler), failing
// files, and the built binary itself.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compiler/kalora.h"
#include "compiler/tests/compiler_fixture.h"
#include "dos/dos_console.h"
#include "dos/dos_process.h"
#include "dos/tests/temp_dir.h"

namespace kalora {
namespace {

namespace fs = std::filesystem;
using dos::testing::ReadHostFile;
using dos::testing::TempDir;
using dos::testing::WriteHostFile;

// Runs the compiler in process through KaloraRun, each test in a temporary directory of its own,
// and judges a run by its exit code, its captured console text and the files it leaves. Compile
// wraps one run and clears the global state g afterwards, so its callers can look only at those
// results; the command line test calls KaloraRun itself to read g.opt. TableWith puts small test
// handlers in front of the real statement table, which lets a test force errors, collect
// declarations or change g in mid-run. The last test starts the built program through the shell.
constexpr std::string_view kSegment = "DATAROZ SEGMENT\r\nDATAROZ ENDS\r\n";

struct RunResult {
  int exitCode;
  std::string console;
};

// Console text is caught in the result, and the program path is fixed so that the tool directory
// does not depend on the machine. The DUAL statement table is the real one in each run made here;
// a test that needs another must call KaloraRun itself.
RunResult Compile(const std::vector<std::string>& params,
                  std::span<const Statement> statements = kStatements) {
  RunResult r;
  dos::ScopedProgramPath path("/opt/korvet/bin/kalora");
  dos::ScopedConsoleSink sink(&r.console);
  r.exitCode = KaloraRun(params, statements, kDualStatements);
  // Clears g, so options and counters of this run cannot be read by the caller nor reach the next
  // run.
  ResetCompileState();
  return r;
}

// The statement table with one failing statement, FAIL, in front: what the
// instruction handlers do on a missing operand.
void pFailing(Operands&, Emitter& out) {
  // Refuse both reports the error and writes its message into the assembler text, which is why the
  // message turns up there in the error test.
  out.Refuse(Err::kJumMissing);
}
void pDataLine(Operands& o, Emitter&) {
  // The line goes to the data collection and not to the assembler output; the merge at the end of
  // a run without errors puts it into the data segment.
  pPrintData(o.Op1 + " DB ?\r\n");
}

// Compile takes the table as a span, so the caller must keep the returned vector in a variable
// that outlives the run.
std::vector<Statement> TableWith(std::initializer_list<Statement> extra) {
  std::vector<Statement> table(extra);
  table.insert(table.end(), kStatements.begin(), kStatements.end());
  return table;
}

// A line end at the end of the text gives no extra empty element; the line counts below rely on
// it, such as 10003 for 2 + 10001 source lines.
std::vector<std::string> Lines(const std::string& text) {
  return testing::SplitLines(text, "\r\n");
}

// The parameters go by position: source, memory target, protocol, processor, unit, working
// directory, output directory, debug switch. The cases pin the less obvious results: only the last
// extension is replaced (PROG.V1.ASM), "-" puts the outputs beside the source, "+2" reads as unit
// 02, unit 9 is the last and has no next number, and without DUAL both "7" and "x3" give unit 00.
TEST(CommandLine, OptionsAndNames) {
  struct Case {
    std::vector<std::string> params;
    const char* source;
    bool ram, lib, qbus5, dual, winDebug, lastUnit;
    const char* unit;
    int unitNumber;
    const char* nextUnit;
    const char* segCode;
    const char* nextUnitCode;
    const char* asmName;
    const char* listingName;
  } cases[] = {
      // clang-format off
      {{"prog.pis"}, "PROG.PIS", false, false, false, false, false, false, "00", 0, "01", "CODE4",
       "CODE_UNIT01", "PROG.ASM", "PROG.LS1"},
      {{"c:\\plc\\Prog.v1.pis", "lib", "qbus5", "dual", "9", "t\\", "out\\", "W"},
       "C:\\PLC\\PROG.V1.PIS", false, true, true, true, true, true, "09", 9, "", "CODE4",
       "CODE_UNIT", "out\\PROG.V1.ASM", "out\\PROG.V1.LS1"},
      {{"src/p", "ram", "x", "DUAL", "+2", ".\\", "-", "I"}, "SRC/P", true, false, false, true,
       false, false, "02", 2, "03", "CODE3", "CODE_UNIT03", "SRC/P.ASM", "SRC/P.LS1"},
      {{"p", "E", "X", "CPU04", "7"}, "P", false, false, false, false, false, false, "00", 0, "01",
       "CODE4", "CODE_UNIT01", "P.ASM", "P.LS1"},
      {{"p", "E", "X", "CPU04", "x3"}, "P", false, false, false, false, false, false, "00", 0, "01",
       "CODE4", "CODE_UNIT01", "P.ASM", "P.LS1"},
      // clang-format on
  };
  TempDir tmp;  // nothing exists: every run stops at its first file
  std::string console;
  dos::ScopedProgramPath path("/opt/korvet/bin/kalora");
  dos::ScopedConsoleSink sink(&console);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params[0]);
    // There is no reset between the cases, so a run must not inherit options: the fourth case
    // expects DUAL off straight after a case that had it on.
    EXPECT_EQ(KaloraRun(c.params), 1);
    // The options stay readable although the run failed, because they are set before the source is
    // opened and nothing has cleared g yet.
    const CompileOptions& o = g.opt;
    EXPECT_EQ(o.SourceName, c.source);
    EXPECT_EQ(o.RamTarget, c.ram);
    EXPECT_EQ(o.LibraryMode, c.lib);
    EXPECT_EQ(o.ProtocolQbus5, c.qbus5);
    EXPECT_EQ(o.DualTarget, c.dual);
    EXPECT_EQ(o.WinDebug, c.winDebug);
    EXPECT_EQ(o.LastUnit, c.lastUnit);
    EXPECT_EQ(o.UnitText, c.unit);
    EXPECT_EQ(o.UnitNumber, c.unitNumber);
    EXPECT_EQ(o.NextUnitText, c.nextUnit);
    EXPECT_EQ(o.SegCode, c.segCode);
    EXPECT_EQ(o.UnitCode, std::string("CODE_UNIT") + c.unit);
    EXPECT_EQ(o.NextUnitCode, c.nextUnitCode);
    EXPECT_EQ(o.ToolDir, "/opt/korvet/bin/");
    EXPECT_EQ(g.AsmName, c.asmName);
    EXPECT_EQ(g.ListingName, c.listingName);
  }
  ResetCompileState();
}

TEST(WholeRun, LineNumbersWrapAfter9999WithoutDual) {
  TempDir tmp;
  std::string src(kSegment);
  // With the two segment lines this makes 10003 lines, three more than the highest number the
  // listing prints without DUAL.
  for (int i = 0; i < 10001; ++i) src += "; c\r\n";
  WriteHostFile("prog.pis", src);
  ASSERT_EQ(Compile({"prog.pis"}).exitCode, 0);
  std::vector<std::string> listing = Lines(ReadHostFile("PROG.LS1"));
  ASSERT_EQ(listing.size(), 10003u);
  EXPECT_EQ(listing[9998], "9999 C    ; C");
  // Element i holds line i + 1. The number field is four wide and grows for 10000, and the line
  // after that starts again at 1, so the last of the 10003 lines is number 3.
  EXPECT_EQ(listing[9999], "10000 C    ; C");
  EXPECT_EQ(listing[10000], "   1 C    ; C");
  EXPECT_EQ(listing[10002], "   3 C    ; C");

  // A DUAL unit keeps counting, and hands the count on.
  fs::create_directory("temp");
  ASSERT_EQ(Compile({"prog.pis", "EPROM", "X", "DUAL", "0", "TEMP\\"}).exitCode, 0);
  listing = Lines(ReadHostFile("PROG.LS1"));
  EXPECT_EQ(listing[10000], "10001 C    ; C");
  // The first number of the unit state file is the line count the next unit goes on from: all
  // 10003 lines, not wrapped.
  EXPECT_EQ(Lines(ReadHostFile("temp/$$$$$$L.TMP"))[0], "10003");
}

TEST(WholeRun, ErrorsLeaveTheAssemblerFileUnmerged) {
  TempDir tmp;
  fs::create_directory("temp");
  // DATALINE comes before the errors, so a declaration is already collected when the run fails.
  // FAIL is given once in lower case with an operand and once without one, and both reach the
  // handler.
  WriteHostFile("prog.pis", "DATAROZ SEGMENT\r\nDATAROZ ENDS\r\nDATALINE D1\r\nfail x\r\nFAIL\r\n");
  std::vector<Statement> table = TableWith(
      {{"FAIL", nullptr, Input::kOp1, &pFailing}, {"DATALINE", nullptr, Input::kOp1, &pDataLine}});
  RunResult r = Compile({"prog.pis", "EPROM", "X", "DUAL", "0", "TEMP\\"}, table);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.console.find("**Error** prog.pis(4) 113    CHYBI OPERAND V INSTRUKCI JUM\n"
                           "**Error** prog.pis(5) 113    CHYBI OPERAND V INSTRUKCI JUM\n"
                           "Compiled for:      DUAL (2 processors PENTIUM)\n"
                           "Error:             2\n"),
            std::string::npos)
      << r.console;
  // As written: no empty first line, no merged declarations, the messages in
  // place of code.
  EXPECT_EQ(ReadHostFile("PROG.ASM"),
            "DATAROZ SEGMENT\r\nDATAROZ ENDS\r\n   CHYBI OPERAND V INSTRUKCI JUM\r\n"
            "   CHYBI OPERAND V INSTRUKCI JUM\r\n");
  // C marks lines copied through unchanged in meaning; lines handled by a statement have no mark.
  // An error message stands above the line it belongs to, because the line is listed after its
  // handler has run.
  EXPECT_EQ(ReadHostFile("PROG.LS1"),
            "   1 C    DATAROZ SEGMENT\r\n"
            "   2 C    DATAROZ ENDS\r\n"
            "   3      DATALINE D1\r\n"
            "###  CHYBA: 113   CHYBI OPERAND V INSTRUKCI JUM\r\n"
            "   4      FAIL X\r\n"
            "###  CHYBA: 113   CHYBI OPERAND V INSTRUKCI JUM\r\n"
            "   5      FAIL\r\n");
  // The working files must go even after a failed run. No chain existed before this unit 0, so
  // keeping the chain as it was means that none of its three files is there.
  EXPECT_FALSE(fs::exists("$$$$$$6.TMP"));
  EXPECT_FALSE(fs::exists("$$$$$$P"));
  EXPECT_FALSE(fs::exists("temp/$$$$$$L.TMP"));
  EXPECT_FALSE(fs::exists("temp/$$$$$$3.TMP"));
  EXPECT_FALSE(fs::exists("temp/$$$$$$4.TMP"));  // the chain stays as it was
}

// A is collected before the segment opens and B after it has closed, yet both must land behind X
// and ahead of DATAROZ ENDS, in source order. That works only if the merge waits until the whole
// source has been read.
TEST(WholeRun, CollectedDeclarationsEndTheDataSegment) {
  TempDir tmp;
  WriteHostFile("prog.pis",
                "DATALINE A\r\nDATAROZ SEGMENT\r\nX DB ?\r\nDATAROZ ENDS\r\nDATALINE B\r\n");
  std::vector<Statement> table = TableWith({{"DATALINE", nullptr, Input::kOp1, &pDataLine}});
  ASSERT_EQ(Compile({"prog.pis"}, table).exitCode, 0);
  EXPECT_EQ(ReadHostFile("PROG.ASM"),
            "\r\nDATAROZ SEGMENT\r\nX DB ?\r\nA DB ?\r\nB DB ?\r\nDATAROZ ENDS\r\n");
}

// Sets the flag that decides whether a label is written out at once or kept for the next
// declaration.
void pEnterData(Operands&, Emitter&) {
  g.InDataSection = true;
}
// Uses up the kept label: its name is written, and the flag is cleared so that a later declaration
// does not take the same label again.
void pTakeLabel(Operands&, Emitter& out) {
  out.Line("DECL ", g.PendingLabel, g.LabelPending ? " pending" : "");
  g.LabelPending = false;
}
// Writes a line mark ahead of the call, so the test below looks at the last line of the output and
// not at a fixed index.
void pProcCall(Operands& o, Emitter& out) {
  out.LineMark();
  out.Line("CALL DWORD PTR POINT_PROC_", o.Op1);
}

// L0 comes before ENTERDATA and gets its own line. V1 is held back until DECL prints it. V2 has no
// declaration after it, so all it leaves is an empty line.
TEST(WholeRun, LabelsInTheDataSectionNameTheNextDeclaration) {
  TempDir tmp;
  WriteHostFile("prog.pis",
                "L0: nop\r\nDATAROZ SEGMENT\r\nENTERDATA\r\nv1: decl\r\nv2:\r\nDATAROZ ENDS\r\n");
  std::vector<Statement> table = TableWith({{"ENTERDATA", nullptr, Input::kNothing, &pEnterData},
                                            {"DECL", nullptr, Input::kNothing, &pTakeLabel}});
  ASSERT_EQ(Compile({"prog.pis"}, table).exitCode, 0);
  // Outside the data section a label is a line of its own; inside it is kept.
  EXPECT_EQ(ReadHostFile("PROG.ASM"),
            "\r\nL0:\r\nNOP\r\nDATAROZ SEGMENT\r\nDECL V1 pending\r\n\r\nDATAROZ ENDS\r\n");
}

// The same source is run twice with a one-entry DUAL table. With DUAL the handler produces the
// call; without it PROC_CALL is an unknown line, copied to the output and marked C in the listing.
TEST(WholeRun, ProcStatementsOnlyWithDual) {
  const Statement dual[] = {{"PROC_CALL", nullptr, Input::kOp1, &pProcCall}};
  for (bool isDual : {false, true}) {
    TempDir tmp;
    fs::create_directory("temp");
    WriteHostFile("prog.pis", "DATAROZ SEGMENT\r\nDATAROZ ENDS\r\nproc_call p1\r\n");
    std::vector<std::string> params = {"prog.pis", "EPROM", "X", isDual ? "DUAL" : "CPU04",
                                       "0",        "TEMP\\"};
    RunResult r;
    dos::ScopedProgramPath path("/opt/korvet/bin/kalora");
    dos::ScopedConsoleSink sink(&r.console);
    // Compile cannot be used here, as it passes kDualStatements where this test needs its own
    // table.
    r.exitCode = KaloraRun(params, kStatements, dual);
    ResetCompileState();
    ASSERT_EQ(r.exitCode, 0);
    std::vector<std::string> listing = Lines(ReadHostFile("PROG.LS1"));
    std::vector<std::string> code = Lines(ReadHostFile("PROG.ASM"));
    if (isDual) {
      EXPECT_EQ(listing[2], "   3      PROC_CALL P1");
      EXPECT_EQ(code.back(), "CALL DWORD PTR POINT_PROC_P1");
    } else {
      EXPECT_EQ(listing[2], "   3 C    PROC_CALL P1");
      EXPECT_EQ(code.back(), "PROC_CALL P1");
    }
  }
}

// Unit 0 succeeds and leaves a chain; unit 1 then fails on its unclosed segment. A1 DB ? must not
// reach the shared declarations, and the state must still begin with 3, the line count of unit 0
// alone.
TEST(WholeRun, StructureErrorWithdrawsTheUnitsShare) {
  TempDir tmp;
  fs::create_directory("temp");
  WriteHostFile("u0.pis", "DATAROZ SEGMENT\r\nA0 DB ?\r\nDATAROZ ENDS\r\n");
  WriteHostFile("u1.pis", "DATAROZ SEGMENT\r\nA1 DB ?\r\n");  // never closed
  ASSERT_EQ(Compile({"u0.pis", "EPROM", "X", "DUAL", "0", "TEMP\\"}).exitCode, 0);
  RunResult r = Compile({"u1.pis", "EPROM", "X", "DUAL", "1", "TEMP\\"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.console.find("**Error** U1.PIS(0000) 10   VADNA STRUKTURA PLC PROGRAMU\n"),
            std::string::npos);
  // Unit 1's lines are not left in the chain files: they are as unit 0 left
  // them, so the corrected unit 1 can run on them.
  EXPECT_EQ(ReadHostFile("temp/$$$$$$3.TMP"), "A0 DB ?\r\n");
  EXPECT_EQ(ReadHostFile("temp/$$$$$$L.TMP"), "3\r\n1\r\n1\r\n0\r\n0\r\n");
  EXPECT_EQ(ReadHostFile("temp/$$$$$$4.TMP"), "");
  // The failed unit leaves no output of its own, while the output of the finished unit 0 stays.
  EXPECT_FALSE(fs::exists("U1.ASM"));
  EXPECT_FALSE(fs::exists("$$$$$$P"));
  EXPECT_TRUE(fs::exists("U0.ASM"));
}

// Too few numbers give error 100; text that is no number, or a number outside its field, gives
// 106. The bad values sit just past the limits, such as 65536, 256 and 32768, and the final run
// uses the limits themselves.
TEST(WholeRun, UnitStateFileMustHoldFiveNumbers) {
  struct Case {
    const char* state;
    const char* message;
  } cases[] = {
      {"4\r\n1\r\n1\r\n", "Chyba MS Dos: 100 - .\\$$$$$$L.TMP\n"},
      {"4\r\n1\r\nx\r\n0\r\n0\r\n", "Chyba MS Dos: 106 - .\\$$$$$$L.TMP\n"},
      // Out of the range of its field: malformed, never wrapped.
      {"9000000000\r\n1\r\n1\r\n0\r\n0\r\n", "Chyba MS Dos: 106 - .\\$$$$$$L.TMP\n"},
      {"-1\r\n1\r\n1\r\n0\r\n0\r\n", "Chyba MS Dos: 106 - .\\$$$$$$L.TMP\n"},
      {"7\r\n65536\r\n1\r\n0\r\n0\r\n", "Chyba MS Dos: 106 - .\\$$$$$$L.TMP\n"},
      {"7\r\n1\r\n-1\r\n0\r\n0\r\n", "Chyba MS Dos: 106 - .\\$$$$$$L.TMP\n"},
      {"7\r\n1\r\n1\r\n256\r\n0\r\n", "Chyba MS Dos: 106 - .\\$$$$$$L.TMP\n"},
      {"7\r\n1\r\n1\r\n0\r\n32768\r\n", "Chyba MS Dos: 106 - .\\$$$$$$L.TMP\n"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    WriteHostFile("prog.pis", std::string(kSegment));
    WriteHostFile("$$$$$$L.TMP", c.state);
    // Unit 1 continues a chain, so it has to read the state file. The other two chain files are
    // absent here, and the expected message still names the state file.
    RunResult r = Compile({"prog.pis", "EPROM", "X", "DUAL", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.console, std::string("\n") + c.message);
    EXPECT_TRUE(fs::exists("$$$$$$L.TMP")) << "kept for a look";
    EXPECT_FALSE(fs::exists("PROG.ASM"));
  }
  // The ends of the ranges are counters still.
  TempDir tmp;
  WriteHostFile("prog.pis", std::string(kSegment));
  // The leading blank before 7 is accepted. The two lines of the source then raise the count to 9,
  // and the other four numbers must come back as they were.
  WriteHostFile("$$$$$$L.TMP", " 7\r\n65535\r\n0\r\n255\r\n-32768\r\n");
  WriteHostFile("$$$$$$4.TMP", "");
  WriteHostFile("$$$$$$3.TMP", "");
  ASSERT_EQ(Compile({"prog.pis", "EPROM", "X", "DUAL", "1"}).exitCode, 0);
  EXPECT_EQ(ReadHostFile("$$$$$$L.TMP"), "9\r\n65535\r\n0\r\n255\r\n-32768\r\n");
}

TEST(WholeRun, AnyBytesCompile) {
  using namespace std::string_literals;
  const std::string longLine(100 * 1024, 'A');
  // The s suffix on the first source keeps its zero bytes; as a plain C string it would end at the
  // first of them and lose the closing segment line.
  const std::string sources[] = {
      "DATAROZ SEGMENT\r\n\0\0\0\r\nDATAROZ ENDS\r\n"s,
      "\x80\xff\xc4\xcd;\xb3\r\n" + std::string(kSegment),
      "DATAROZ SEGMENT\rDATAROZ ENDS\rX\r",  // CR-only lines: one line
      std::string(kSegment) + "no line end at all",
      longLine + "\r\n" + std::string(kSegment) + longLine,
      "",
  };
  for (const std::string& src : sources) {
    TempDir tmp;
    WriteHostFile("prog.pis", src);
    RunResult r = Compile({"prog.pis", "RAM", "QBUS5", "CPU04", "0", ".\\", "-", "W"});
    // Some of these sources are malformed, so either exit code will do. What counts is that the
    // run returns normally and cleans up its working files.
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1);
    for (const std::string& line : Lines(ReadHostFile("PROG.LS1"))) {
      // The limit depends on MAX_LINE and not on the source, so it must hold for the lines of
      // 102400 bytes as well.
      EXPECT_LE(line.size(), 8 + 6 + MAX_LINE);
    }
    EXPECT_FALSE(fs::exists("$$$$$$6.TMP"));
    EXPECT_FALSE(fs::exists("$$$$$$P"));
  }
}

// The output name derived from prog.asm is PROG.ASM, which names the source itself because file
// names match regardless of case. The run must stop before it writes, or the source would be lost.
TEST(WholeRun, OutputOverTheSourceIsRefused) {
  TempDir tmp;
  WriteHostFile("prog.asm", std::string(kSegment));
  RunResult r = Compile({"prog.asm"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.console, "\nChyba MS Dos: 5 - Ze souboru nelze cist: PROG.ASM\n");
  EXPECT_EQ(ReadHostFile("prog.asm"), kSegment);
}

TEST(WholeRun, FailedWritesAreNotSuccess) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir tmp;
  WriteHostFile("prog.pis", std::string(kSegment));
  WriteHostFile("PROG.ASM", "previous");
  // Writes to /dev/full fail for lack of space, so the listing fails although the source has no
  // errors: the console shows zero errors and then error 101.
  fs::create_symlink("/dev/full", "PROG.LS1");
  RunResult r = Compile({"prog.pis"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.console.find("Error:             0\n\nChyba MS Dos: 101 - PROG.LS1\n"),
            std::string::npos)
      << r.console;
  // The run failed: the previous output stays, and no temporary is left.
  EXPECT_EQ(ReadHostFile("PROG.ASM"), "previous");
  EXPECT_TRUE(fs::is_symlink("PROG.LS1"));
  // The three entries are prog.pis, PROG.ASM and the PROG.LS1 link; a fourth would be a temporary
  // left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 3);
}

TEST(WholeRun, ReadOnlyOutputDirectory) {
  TempDir tmp;
  WriteHostFile("prog.pis", std::string(kSegment));
  fs::create_directory("ro");
  fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  // The run takes place under another user, who needs access to the current directory; only ro is
  // meant to refuse.
  fs::permissions(tmp.path(), fs::perms::all);
  // Permission bits do not stop root, so the check runs without privileges. The function returns 0
  // for success, which makes the result a count of failures.
  int failures = dos::testing::RunUnprivileged([] {
    RunResult r = Compile({"prog.pis", "EPROM", "X", "X", "0", ".\\", "RO\\"});
    return r.exitCode == 1 &&
                   r.console == "\nChyba MS Dos: 5 - Ze souboru nelze cist: RO\\PROG.ASM\n"
               ? 0
               : 1;
  });
  EXPECT_EQ(failures, 0);
}

// The binary as a user starts it, with a lower-case name on the disk.
TEST(Binary, CompilesByItsLowerCaseName) {
  const char* buildDir = std::getenv("KORVET_BUILD_DIR");
  if (buildDir == nullptr) GTEST_SKIP() << "KORVET_BUILD_DIR not set";
  std::string kalora = std::string(buildDir) + "/compiler/kalora";
  ASSERT_TRUE(fs::exists(kalora));
  TempDir tmp;
  WriteHostFile("prog.pis", "DATAROZ SEGMENT\r\nDATAROZ ENDS\r\n\tp386\r\n");
  std::string cmd = "'" + kalora + "' prog.pis > out.txt";
  // std::system returns a wait status and not the exit code, hence the WIFEXITED check before
  // WEXITSTATUS is used.
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The p386 line is taken as a statement and leaves no text in the output.
  EXPECT_EQ(ReadHostFile("PROG.ASM"), "\r\nDATAROZ SEGMENT\r\nDATAROZ ENDS\r\n");
  std::string out = ReadHostFile("out.txt");
  EXPECT_NE(out.find("Compiled for:      CPU04 (processor 80486)\nError:             0\n"),
            std::string::npos)
      << out;

  status = std::system(("'" + kalora + "' missing.pis > out.txt").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // Without parameters the program prints its introduction and ends with 0, unlike a missing
  // source, which gives 1.
  status = std::system(("'" + kalora + "' > out.txt").c_str());
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadHostFile("out.txt").rfind("Introductory compilation \"KALORA\"", 0), 0u);
}

}  // namespace
}  // namespace kalora
