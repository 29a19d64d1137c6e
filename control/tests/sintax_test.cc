/*
 * Checks the control-file reader, its lexer, the scrambling and the start of a run from the
 * outside. Most tests write a file, read it inside the fixture's end sequence and compare three
 * things: gLog, where the test grammars' handlers note each item they get, the captured console,
 * and the exit code. The fixture gives each test a fresh state, but log, console and counters grow
 * within a test, so one that reads several times clears what it compares again. A default
 * configuration is written scrambled unless plain text is what is being tested; the user file is
 * plain.
 */
#include "control/sintax.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "control/messages.h"
#include "control/scramble.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/statements.h"
#include "control/tests/reader_fixture.h"
#include "dos/dos_process.h"
#include "dos/dos_screen.h"

namespace control {
namespace {

using dos::testing::WriteHostFile;
using testing::gLog;
using testing::kQuietGrammar;
using testing::kReportingGrammar;
using testing::Totals;
using Log = std::vector<std::string>;

class Reader : public testing::ReaderTest {};

// Takes the text by value and scrambles the copy in place. The key position starts at 0, as at the
// start of a file, so the result can be written as a whole file; applying it twice gives the text
// back.
std::string Scrambled(std::string text, const ScrambleKey& key = kDefaultScrambleKey) {
  std::size_t index = 0;
  pScramble(key, reinterpret_cast<std::uint8_t*>(text.data()), text.size(), &index);
  return text;
}

// The ";" in "A;B.EXE" is inside quotes and belongs to the name. The others hide NO1 and NO2 but
// not the statements on the lines below them.
TEST_F(Reader, CommentsHideTheRestOfTheirLineOnly) {
  EXPECT_EQ(Read(kQuietGrammar, "A.CFG",
                 "; FILEEXE(\"NO1.EXE\")\r\n"
                 "FILEEXE(\"A;B.EXE\") ; FILEEXE(\"NO2.EXE\")\r\n"
                 "FILEOUT(\"O.BIN\");\r\n"
                 "NOINIT ; an immediate keyword acts before the comment\r\n"
                 "FILEEXE(\"C.EXE\")\r\n"),
            0);
  EXPECT_EQ(gLog, (Log{"FILEEXE A;B.EXE", "FILEOUT O.BIN", "NOINIT", "FILEEXE C.EXE"}));
}

// GROUP() has no item and logs nothing, and GROUP(A) must be complete although no line end follows
// it. Words keep the case they were written in, so "code" and "Data" differ in the log.
TEST_F(Reader, StatementsSpanLinesAndSpacingIsFree) {
  Read(kQuietGrammar, "A.CFG",
       "GROUP\r\n"
       "  (1000H,\r\n"
       "   code , Data\r\n"
       "  )\r\n"
       "FILEEXE\r\n"
       "(\r\n"
       "\"X.EXE\")FILEOUT(\"Y\")GROUP()GROUP(A)");
  EXPECT_EQ(gLog, (Log{"GROUP 1000H", "GROUP code", "GROUP Data", "FILEEXE X.EXE", "FILEOUT Y",
                       "GROUP A"}));
}

TEST_F(Reader, KeywordsAndNamesAreCaseInsensitive) {
  Read(kQuietGrammar, "A.CFG", "filemap ( \"prog.map\" )\r\nFilEMp2(\"Out.Mp2\")\r\n");
  EXPECT_EQ(gSet.sNameMap, "PROG.MAP");
  EXPECT_EQ(gSet.sNameMp2, "OUT.MP2");
  // Cleared so that the second check cannot pass on the name the first file left.
  ResetSettings();
  Read(kQuietGrammar, "B.CFG", "FILEMAP(\"PROG.MAP\")");
  EXPECT_EQ(gSet.sNameMap, "PROG.MAP");
}

// %1 gives the whole argument X.EXE and %01 the same without its extension. In "%2X" the number
// ends at the X, which stays as text. %3 was not given and becomes empty, yet still counts as an
// item, while %0 stays as written.
TEST_F(Reader, CommandLineArgumentsInWordsAndStrings) {
  std::vector<std::string> args = {"x.exe", "OUT"};
  fReadCommandLine(args, {}, 64);
  Read(kReportingGrammar, "A.CFG", "STRING(\"%1\", \"%01\", \"%2X\", \"%3\", \"%0\", \"%02.BIN\")");
  EXPECT_EQ(gLog, (Log{"STRING X.EXE", "STRING X", "STRING OUTX", "STRING ", "STRING %0",
                       "STRING OUT.BIN"}));
  gLog.clear();
  Read(kQuietGrammar, "B.CFG", "GROUP(%1, %01, %2X, %3)");
  EXPECT_EQ(gLog, (Log{"GROUP X.EXE", "GROUP X", "GROUP OUTX", "GROUP "}));
}

// %NAME% takes an environment variable and $FILE$ the first line of a file; an unset variable or a
// missing file gives nothing. Without the closing sign the text stays as it is. The single
// backslash inside the variable's value comes through, while the doubled one in the control file
// becomes one.
TEST_F(Reader, EnvironmentAndFileReferences) {
  setenv("KORVET_TEST_DIR", "C:\\PLC", 1);
  WriteHostFile("name.txt", "PROG\r\nsecond line\r\n");
  Read(kReportingGrammar, "A.CFG",
       "STRING(\"%KORVET_TEST_DIR%\\\\X\", \"%KORVET_UNSET%Y\", \"%NOCLOSE\", \"$NAME.TXT$.EXE\","
       " \"$MISSING.TXT$.EXE\", \"$NOCLOSE\", \"@1\")");
  unsetenv("KORVET_TEST_DIR");
  EXPECT_EQ(gLog, (Log{"STRING C:\\PLC\\X", "STRING Y", "STRING %NOCLOSE", "STRING PROG.EXE",
                       "STRING .EXE", "STRING $NOCLOSE", "STRING @1"}));
}

TEST_F(Reader, DefinitionLinesAndTheirRange) {
  std::string def;
  for (int i = 1; i <= 12; ++i) def += "line" + std::to_string(i) + "\r\n";
  WriteHostFile("defs.txt", def);
  // The definition file is read first, in the same run, because the references are replaced while
  // A.CFG is read.
  int rc = Run([] {
    pReadFileParam("DEFS.TXT");
    WriteHostFile("a.cfg",
                  "STRING(\"#1\", \"#12\", \"#12X\", \"#123\")\r\n"
                  "STRING(\"#0\")\r\n"
                  "STRING(\"#31\",\"#\",\"#x\")");
    gSintax.lPasword = true;
    pReadSintax(kReportingGrammar, "A.CFG");
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(gLog, (Log{"STRING line1", "STRING line12", "STRING line12X", "STRING line123",
                       "STRING #0", "STRING #31", "STRING #", "STRING #x"}));
  const std::string warning = "*** WARNING: Index za \"#\" mimo rozsah.\n";
  // Three warnings come, each under the text of its line: one for the line with "#0" and two for
  // the line with the other three references.
  EXPECT_EQ(console_, "STRING(\"#0\")\n" + warning + "STRING(\"#31\",\"#\",\"#x\")\n" + warning +
                          "STRING(\"#31\",\"#\",\"#x\")\n" + warning + Totals(0, 3));
  EXPECT_EQ(gMsg.wCountWarning, 3);
}

TEST_F(Reader, DefinitionFileOfThirtyOneLines) {
  std::string def;
  for (int i = 1; i <= 31; ++i) def += "L" + std::to_string(i) + "\r\n";
  WriteHostFile("defs.txt", def + std::string(100, 'x') + "\r\n");
  Run([] { pReadFileParam("defs.txt"); });
  EXPECT_EQ(gSintax.asFileParam[30], "L30");
  EXPECT_EQ(console_, "*** WARNING: Moc dlouhy subor defs.txt\n" + Totals(0, 1));

  // Lines are cut to 64 characters.
  WriteHostFile("long.txt", std::string(100, 'y') + "\nshort");
  Run([] { pReadFileParam("long.txt"); });
  EXPECT_EQ(gSintax.asFileParam[1], std::string(64, 'y'));
  EXPECT_EQ(gSintax.asFileParam[2], "short");
}

// pReadFileParam must not return to its caller here: the end sequence takes over, so "after" stays
// false and Run gives exit code 1.
TEST_F(Reader, MissingDefinitionFileEndsTheRun) {
  bool after = false;
  EXPECT_EQ(Run([&] {
              pReadFileParam("NONE.DEF");
              after = true;
            }),
            1);
  EXPECT_FALSE(after);
  EXPECT_EQ(console_, "*** ERROR Soubor NONE.DEF nenalezen.\n\n" + Totals(1, 0));
}

// \NL gives CR LF, \BR the escape character, and two hex digits the byte, so \41 is "A" and \4a is
// "J". The letters of \zz are no hex digits and count as 0. A line break or a tab typed inside the
// string is dropped, and the doubled backslash in "C:\\" does not hide the closing quote.
TEST_F(Reader, StringEscapes) {
  Read(kReportingGrammar, "A.CFG",
       "STRING(\"ab\\NLcd\", \"\\41\\42\", \"x\\\\y\", \"\\BR\\nl\\br\", \"\\zz\\4a\", "
       "\"ab\r\ncd\",\r\n"
       "\"tab\there\", \"C:\\\\\", \"\\00\")");
  // The texts with a zero byte need their length given, or the string would end at that byte:
  // "STRING " is 7 characters, so 8 with the zero and 9 with the J.
  EXPECT_EQ(gLog, (Log{"STRING ab\r\ncd", "STRING AB", "STRING x\\y", "STRING \x1b\r\n\x1b",
                       std::string("STRING \0J", 9), "STRING abcd", "STRING tabhere", "STRING C:\\",
                       std::string("STRING \0", 8)}));
}

TEST_F(Reader, UnknownWordsAreErrorsForOneProgramOnly) {
  const std::string text = "CFG\r\n\r\n  FOO\r\nBYTE(1FFH, 12D)\r\n";
  EXPECT_EQ(Read(kReportingGrammar, "USER.CFG", text), 1);
  EXPECT_EQ(console_, "**Error* USER.CFG(3) Nezname slovo \"FOO\"\n" + Totals(1, 0));
  EXPECT_EQ(gLog, (Log{"BYTE 511", "BYTE 12"}));

  console_.clear();
  // The first reading counted one error, which would show up again in the second total.
  ResetMessages();
  gLog.clear();
  EXPECT_EQ(Read(kQuietGrammar, "USER.CFG", text), 0);
  EXPECT_EQ(console_, Totals(0, 0));
}

TEST_F(Reader, EndOfReading) {
  // The locater stops at END; the builder ignores what follows END, FILEOUT
  // and FILELIST, unknown words included.
  Read(kQuietGrammar, "A.CFG", "FILEEXE(\"A\") END FILEEXE(\"B\")");
  EXPECT_EQ(gLog, (Log{"FILEEXE A"}));
  // Each stop word is followed by a good statement, an unknown word and a keyword. None of them
  // may reach the log or the console, and the run must still end with 0.
  for (const char* stop : {"END", "FILEOUT", "filelist"}) {
    gLog.clear();
    ResetMessages();
    console_.clear();
    EXPECT_EQ(Read(kReportingGrammar, "A.CFG",
                   std::string("BYTE(1) ") + stop + " BYTE(2) FOO CLOSEEPROM"),
              0);
    EXPECT_EQ(gLog, (Log{"BYTE 1"})) << stop;
    EXPECT_EQ(console_, Totals(0, 0));
  }
}

TEST_F(Reader, SharedSettingsAndDebugFlags) {
  dos::ScopedHeadlessScreen screen;  // the echo box is on
  // RELOTABLIST goes on and off again to show that OFF really writes. MAYBE is neither value and
  // leaves REPORTLIST off, and the unknown NOSUCH must not keep the SET behind it from working.
  Read(kQuietGrammar, "A.CFG",
       "SET(ECHOBOX,ON) SET(headlist, on) SET(RELOTABLIST,ON) SET(RELOTABLIST,OFF)\r\n"
       "SET(REPORTLIST, MAYBE) SET(NOSUCH, ON) SET(CTRLTAB1_LIST,ON)\r\n"
       "DEBUG(1,3,/,9,x)");
  EXPECT_TRUE(gMsg.lEchoBox);
  EXPECT_TRUE(gSet.lHeadList);
  EXPECT_FALSE(gSet.lReloTabList);
  EXPECT_FALSE(gSet.lReportList);
  EXPECT_TRUE(gSet.lCtrlTab1List);
  for (std::size_t i = 1; i <= MAX_DEBUG; ++i) {
    // Flag 10 comes from the "/"; "9" and "x" set nothing.
    EXPECT_EQ(gSet.aDebug[i], i == 1 || i == 3 || i == 10) << i;
  }
}

TEST_F(Reader, BareLineFeedsEndLines) {
  EXPECT_EQ(Read(kReportingGrammar, "LF.CFG", "; note\nBYTE(1) ; BYTE(2)\nBYTE(3)\n\nBAD\n"), 1);
  EXPECT_EQ(gLog, (Log{"BYTE 1", "BYTE 3"}));
  EXPECT_EQ(console_, "**Error* LF.CFG(5) Nezname slovo \"BAD\"\n" + Totals(1, 0));
}

// What the cut loses is an error that names the line, unless it is only
// blanks or a comment; scrambled lines are cut the same way. A grammar for
// other files than control files may keep quiet.
TEST_F(Reader, LongLinesAreCutToAShortString) {
  const std::string text = "BYTE(1)" + std::string(300, ' ') + "BYTE(2)\r\nBYTE(3)\r\n" +
                           "BYTE(4) ;" + std::string(300, 'x') + "\r\n" + "STRING(\"a;" +
                           std::string(300, ' ') + "\")";
  // The last string lost its closing quote with the cut.
  const std::string errors =
      "**Error* A.CFG(1) Radek je delsi nez 254 znaku, konec se ztrati\n"
      "**Error* A.CFG(4) Radek je delsi nez 254 znaku, konec se ztrati\n"
      "**Error* A.CFG(4) Retezec nema koncovou uvozovku\n";
  // Both passes must give the same log and messages. The fixture resets only between tests, so the
  // state is put back by hand here.
  for (bool scrambled : {false, true}) {
    ResetSintax();
    ResetMessages();
    gLog.clear();
    console_.clear();
    WriteHostFile("A.CFG", scrambled ? Scrambled(text) : text);
    // Tells the reader whether the file is plain text; left at false, it is descrambled.
    gSintax.lPasword = !scrambled;
    EXPECT_EQ(Run([] { pReadSintax(kReportingGrammar, "A.CFG"); }), 1);
    // The start of the string statement, up to and including the ";", takes 10 of the 254
    // characters, so 244 blanks are left.
    EXPECT_EQ(gLog, (Log{"BYTE 1", "BYTE 3", "BYTE 4", "STRING a;" + std::string(244, ' ')}));
    EXPECT_EQ(console_, errors + Totals(3, 0)) << scrambled;
  }
  ResetSintax();
  ResetMessages();
  console_.clear();
  Grammar quiet = kReportingGrammar;
  // Only this flag differs from the reporting grammar, so the lost BYTE(2) passes in silence.
  quiet.lReportCutLine = false;
  Read(quiet, "B.CFG", "BYTE(1)" + std::string(300, ' ') + "BYTE(2)");
  EXPECT_EQ(console_, Totals(0, 0));
}

TEST_F(Reader, StringOpenAtTheEndOfTheFile) {
  // A string may go on over lines; one never closed names the line it began.
  Read(kReportingGrammar, "A.CFG", "BYTE(1)\r\nSTRING(\"AB\r\nC\")\r\nSTRING(\"EF\r\nBYTE(2)");
  EXPECT_EQ(gLog, (Log{"BYTE 1", "STRING ABC", "STRING EFBYTE(2)"}));
  EXPECT_EQ(console_, "**Error* A.CFG(4) Retezec nema koncovou uvozovku\n" + Totals(1, 0));
}

TEST_F(Reader, NumbersBeyond32BitsAreErrors) {
  Read(kReportingGrammar, "A.CFG", "BYTE(FFFFFFFF,\r\n 100000000, 4294967296D)");
  EXPECT_EQ(gLog, (Log{"BYTE -1", "BYTE 0", "BYTE 0"}));
  EXPECT_EQ(console_,
            "**Error* A.CFG(2) Cislo se nevejde do 32 bitu \"100000000\"\n"
            "**Error* A.CFG(2) Cislo se nevejde do 32 bitu \"4294967296D\"\n" +
                Totals(2, 0));
}

// The reader takes the file in blocks of 4096 bytes: a CR ends the first
// block (its LF begins the next), a CR LF ends the second, and a line runs
// across the third; scrambled, the key position carries over as well.
TEST_F(Reader, LinesAcrossTheFileBuffer) {
  // These are positions counted from 0: 4095 and 8190 for the first two, and 12308 for the third,
  // 20 behind the block border at 12288.
  const std::size_t kBlock = 4096;
  // Where the CR of some line falls: the last byte of block 1, the one before
  // the last of block 2, and the middle of a line in block 3.
  const std::size_t crAt[] = {kBlock - 1, 2 * kBlock - 2, 3 * kBlock + 20};
  std::string text;
  Log expected;
  int lines = 0;
  for (std::size_t target : crAt) {
    for (;;) {
      // Each line holds its own number, so a line lost, doubled or torn at a border shows in the
      // log. The D keeps the number decimal.
      std::string item = "BYTE(" + std::to_string(lines + 1) + "D)";
      // A line of blanks and the item whose CR lands on the target, or a
      // short filler line while the target is still far away.
      std::size_t room = target - text.size();
      // The padding starts as soon as fewer than 200 blanks would do. A filler line takes about 12
      // bytes, so the padded line is close to 200 long: under the 254 limit, yet long enough for
      // the third one to begin before the border at 12288.
      std::string line = room >= item.size() && room < item.size() + 200
                             ? std::string(room - item.size(), ' ') + item
                             : item;
      text += line + "\r\n";
      expected.push_back("BYTE " + std::to_string(++lines));
      // The line filled the room exactly, so the CR put behind it stands at the target position.
      if (line.size() == room) break;
    }
  }
  // The unknown word has no line end, and its line number shows that each CR LF was counted once,
  // even the pair split between two blocks.
  text += "FOO";
  const std::string error =
      "**Error* A.CFG(" + std::to_string(lines + 1) + ") Nezname slovo \"FOO\"\n" + Totals(1, 0);
  for (bool scrambled : {false, true}) {
    ResetSintax();
    ResetMessages();
    gLog.clear();
    console_.clear();
    WriteHostFile("A.CFG", scrambled ? Scrambled(text) : text);
    gSintax.lPasword = !scrambled;
    EXPECT_EQ(Run([] { pReadSintax(kReportingGrammar, "A.CFG"); }), 1);
    EXPECT_EQ(gLog, expected) << scrambled;
    EXPECT_EQ(console_, error) << scrambled;
  }
}

// The reader goes on with 0 and then takes the 2. StrToVal writes its line but nothing is counted,
// so the totals stay at zero; counting is what fCountedNumber adds.
TEST_F(Reader, MalformedNumbersReadAsZero) {
  Read(kReportingGrammar, "A.CFG", "BYTE(1G, 2)");
  EXPECT_EQ(gLog, (Log{"BYTE 0", "BYTE 2"}));
  EXPECT_EQ(console_, "*** ERROR Retezec obsahuje nespravne znaky\n" + Totals(0, 0));
}

// The programs' numbers: a malformed word is an error of the run, counted
// once, and the caller is told; a good word counts nothing.
TEST_F(Reader, CountedNumbersCountAMalformedWord) {
  // Starts as true so that the good word has to clear it.
  bool lMalformed = true;
  EXPECT_EQ(fCountedNumber("1F", &lMalformed), 0x1F);
  EXPECT_FALSE(lMalformed);
  EXPECT_EQ(gMsg.wCountError, 0);
  EXPECT_EQ(fCountedNumber("1G", &lMalformed), 0);
  EXPECT_TRUE(lMalformed);
  EXPECT_EQ(gMsg.wCountError, 1);
  // The pointer may be left out; the word is still counted.
  EXPECT_EQ(fCountedNumber("X"), 0);
  EXPECT_EQ(gMsg.wCountError, 2);
  // Each with the place of the word (here no file is being read).
  EXPECT_EQ(console_,
            "*** ERROR Retezec obsahuje nespravne znaky\n"
            "Soubor : (0) \"1G\"\n"
            "*** ERROR Retezec obsahuje nespravne znaky\n"
            "Soubor : (0) \"X\"\n");
  EXPECT_TRUE(gSintax.lItemFault);
}

// pReadSintax ends the run itself when the file is not there. The startup functions look for the
// file first, so that their own message appears instead.
TEST_F(Reader, MissingFileIsFatal) {
  EXPECT_EQ(Run([] { pReadSintax(kReportingGrammar, "NONE.CFG"); }), 1);
  EXPECT_EQ(console_, "***Fatal*** IO Error File: NONE.CFG Open\n" + Totals(1, 0));
}

// The grammar's hook changes the word of an entry, not its handler. START is then an unknown word,
// which the quiet grammar passes over, and "Segments" runs the handler that logs START, once.
TEST_F(Reader, StartWordCanBeRenamedPerFile) {
  static const Grammar renamed = [] {
    Grammar g = kQuietGrammar;
    g.pFillKeyWord = [] { gSintax.asKeyWord[fFindKeyWord("START")].sName = "SEGMENTS"; };
    return g;
  }();
  Read(renamed, "A.MAP", "START Segments");
  EXPECT_EQ(gLog, (Log{"START"}));
}

// Runs without the fixture, so it resets the reader's state itself, before and after. lLineRead
// and the line are set by hand in place of a file.
TEST(Lexer, LexemesAndClasses) {
  ResetSintax();
  gSintax.lLineRead = true;
  struct Case {
    const char* line;
    int start;
    const char* lexeme;
    int end;
  } cases[] = {
      // clang-format off
      {"ABC_1$%?'x(", 1, "ABC_1$%?'x", 11}, {"  \t(X", 1, "(", 5}, {"@AB", 1, "@", 2},
      {"A@B C", 1, "A@B", 4},               {"A.B", 1, "A", 2},    {"A.B", 2, ".", 3},
      {"   ", 1, "", 4},                    {"x\x81y", 1, "x", 2}, {"AB CD", 3, "CD", 6},
      // clang-format on
  };
  // Positions count from 1 and the end is the one behind the lexeme: "(" is the fourth character
  // of its line, so the end is 5. "@" stands alone at the start of a word but belongs to it
  // inside, as in "A@B". A line of three blanks gives an empty lexeme and stops at 4, on the CR.
  for (const Case& c : cases) {
    gSintax.sLineI = std::string(c.line) + "\r";
    // The length includes the CR, as it does for a line read from a file.
    gSintax.bLenLine = static_cast<std::uint8_t>(gSintax.sLineI.size());
    EXPECT_EQ(fUnitIndex(static_cast<std::uint8_t>(c.start)), c.lexeme) << c.line;
    EXPECT_EQ(gSintax.bEndLex, c.end) << c.line;
  }
  EXPECT_EQ(sSingl.size(), 27u);
  EXPECT_EQ(sMultipl.size(), 68u);
  EXPECT_TRUE(fSingl('@') && fMultipl('@'));
  EXPECT_TRUE(fDelimit(' ') && fDelimit('\r') && fDelimit('\x81'));
  EXPECT_EQ(ValHex('4', '1'), 0x41);
  // A character that is no hex digit counts as 0, so only the high half is left.
  EXPECT_EQ(ValHex('F', 'G'), 0xF0);
  ResetSintax();
}

// ---- the start of a run ------------------------------------------------------------

class Startup : public testing::ReaderTest {
 protected:
  const StartupRules kSumkaRules{64, false, false};
  const StartupRules kSeglocRules{32, true, true};
  CommandLine cmd_;
};

TEST_F(Startup, CommandLine) {
  const std::string_view options[] = {"/?", "/C", "/C-", "/HL"};
  // "/c-" must match "/C-" as a whole and not "/C", and the unknown "/X" must not become a plain
  // argument. That leaves eleven plain arguments, from a.exe to k, for ten places.
  std::vector<std::string> args = {
      "/c-", "/hl", "/X", "@user", "#" + std::string(70, 'd'), "a.exe", "b", "c", "d", "e",
      "f",   "g",   "h",  "i",     std::string(40, 'j'),       "k"};
  CommandLine cmd = fReadCommandLine(args, options, 64);
  EXPECT_FALSE(cmd.lNoArguments);
  EXPECT_FALSE(cmd.alOption[0]);
  EXPECT_FALSE(cmd.alOption[1]);
  EXPECT_TRUE(cmd.alOption[2]);
  EXPECT_TRUE(cmd.alOption[3]);
  EXPECT_EQ(cmd.sNameUser, "user");
  // A lone "@" gives a name that is present but empty, which differs from no "@" at all.
  EXPECT_EQ(fReadCommandLine(std::vector<std::string>{"@"}, options, 64).sNameUser,
            std::optional<std::string>(""));
  EXPECT_EQ(cmd.sNameDef, std::string(64, 'd'));
  // The eleventh argument, k, is dropped, and the tenth is cut from 40 characters to 32 and
  // upper-cased. The definition name above is cut to 64 but keeps its case.
  EXPECT_EQ(gSintax.wDosParamEnd, 10u);
  EXPECT_EQ(gSintax.acParamDos[1], "A.EXE");
  EXPECT_EQ(gSintax.acParamDos[10], std::string(32, 'J'));

  // Empties the table of plain arguments, which is full by now.
  ResetSintax();
  EXPECT_EQ(
      fReadCommandLine(std::vector<std::string>{"#" + std::string(40, 'd')}, options, 32).sNameDef,
      std::string(32, 'd'));
  CommandLine none = fReadCommandLine(std::vector<std::string>{}, options, 32);
  EXPECT_TRUE(none.lNoArguments);
  EXPECT_FALSE(none.sNameUser.has_value());
}

// The title before the first "$" line and the text behind the second are left out; the empty line
// and the indent are kept.
TEST_F(Startup, HelpTextFromTheUseFile) {
  WriteHostFile(tmp_.path() + "/bin/sumka.use",
                "title\r\n$\r\nline 1\r\n\r\n  line 3\r\n$ end\r\nnot shown\r\n");
  pWriteUseHelp();
  pWriteUseText();
  EXPECT_EQ(console_, "Use /? for help.\nline 1\n\n  line 3\n");
  EXPECT_EQ(fProgramName(), "SUMKA");
}

TEST_F(Startup, ScrambledDefaultConfiguration) {
  const std::string plain = "CFG ; scrambled\r\nFILEEPROM(\"#1\")\r\n";
  std::filesystem::create_directory("bin");
  // Lies only in the program's directory, so finding it shows the second place searched. Its "#1"
  // needs d.def to be loaded first.
  WriteHostFile("bin/SUMKA.CFG", Scrambled(plain));
  WriteHostFile("d.def", "IMAGE.BIN\r\n");
  cmd_.sNameDef = "d.def";
  EXPECT_EQ(Run([&] { EXPECT_TRUE(fReadDefaultConfig(kReportingGrammar, kSumkaRules, cmd_)); }), 0);
  EXPECT_EQ(gLog, (Log{"FILEEPROM IMAGE.BIN"}));

  // Another key from the setting.
  const ScrambleKey key = {0x01, 0x02, 0x03, 0xF4};
  // Now there is one in the current directory too, and it must win over the one in bin, which has
  // another key.
  WriteHostFile("SUMKA.CFG", Scrambled(plain, key));
  setenv("KORVET_CFG_KEY", "010203f4", 1);
  gLog.clear();
  ResetSintax();
  EXPECT_EQ(Run([&] { fReadDefaultConfig(kReportingGrammar, kSumkaRules, cmd_); }), 0);
  EXPECT_EQ(gLog, (Log{"FILEEPROM IMAGE.BIN"}));

  // Four digits are too few for a key, so the run ends with an error and the file is not read with
  // the default key.
  setenv("KORVET_CFG_KEY", "0102", 1);
  console_.clear();
  ResetSintax();
  ResetMessages();
  EXPECT_EQ(Run([&] { fReadDefaultConfig(kReportingGrammar, kSumkaRules, cmd_); }), 1);
  EXPECT_EQ(console_,
            "*** ERROR Nespravny klic KORVET_CFG_KEY (8 hexadecimalnich cislic)\n" + Totals(1, 0));
  unsetenv("KORVET_CFG_KEY");
}

TEST_F(Startup, PlainDefaultConfiguration) {
  // The underscore marker, or VELO, lets a default file be plain text.
  WriteHostFile("SUMKA.CFG", "_FILEEPROM(\"A.BIN\")\r\n");
  EXPECT_EQ(Run([&] { fReadDefaultConfig(kReportingGrammar, kSumkaRules, cmd_); }), 0);
  EXPECT_EQ(gLog, (Log{"FILEEPROM A.BIN"}));
  EXPECT_TRUE(gSintax.lPasword);

  // The marker left lPasword set, and without the reset the second file would be read as plain
  // text even without VELO.
  ResetSintax();
  gLog.clear();
  WriteHostFile("SUMKA.CFG", "FILEEPROM(\"B.BIN\")\r\n");
  setenv("VELO", "1", 1);
  EXPECT_EQ(Run([&] { fReadDefaultConfig(kReportingGrammar, kSumkaRules, cmd_); }), 0);
  unsetenv("VELO");
  EXPECT_EQ(gLog, (Log{"FILEEPROM B.BIN"}));
}

TEST_F(Startup, MissingDefaultConfiguration) {
  WriteHostFile("d.def", "X\r\n");
  cmd_.sNameDef = "d.def";
  EXPECT_EQ(Run([&] { EXPECT_FALSE(fReadDefaultConfig(kReportingGrammar, kSumkaRules, cmd_)); }),
            0);
  // Without a configuration the function returns before it loads the definition file, so the table
  // stays empty.
  EXPECT_EQ(gSintax.asFileParam[1], "");

  // The configuration's name comes from the program path, so the message now has to speak of
  // SEGLOC.CFG.
  dos::ScopedProgramPath segloc(tmp_.path() + "/segloc");
  console_.clear();
  EXPECT_EQ(Run([&] { fReadDefaultConfig(kQuietGrammar, kSeglocRules, cmd_); }), 1);
  EXPECT_EQ(console_, "*** ERROR Soubori : SEGLOC.CFG nenalezen.\n\n" + Totals(1, 0));
}

TEST_F(Startup, UserControlFileAndMarkers) {
  dos::ScopedProgramPath segloc(tmp_.path() + "/segloc");
  WriteHostFile("SEGLOC.CFG", Scrambled("CFG\r\n"));
  WriteHostFile("job.cfg", "USE FILEEXE(\"J.EXE\")\r\n");
  cmd_.sNameUser = "JOB";
  // The two calls run in a program's order: the scrambled default first, then the plain user file,
  // for which pReadUserControl switches the reader over. JOB gets ".CFG" added and finds job.cfg.
  EXPECT_EQ(Run([&] {
              fReadDefaultConfig(kQuietGrammar, kSeglocRules, cmd_);
              pReadUserControl(kQuietGrammar, kSeglocRules, cmd_);
            }),
            0);
  EXPECT_EQ(gLog, (Log{"FILEEXE J.EXE"}));

  struct Case {
    const char* cfg;
    const char* user;
    const char* userName;
    const char* message;
  } cases[] = {
      {"FILEEXE(\"A\")", "USE", "JOB", "*** ERROR  Chyban struktura konfiguracniho souboru.\n"},
      {"CFG", "CFG", "JOB.CFG", "*** ERROR  Chyban struktura uzivatelsekho souboru.\n"},
      {"CFG", "USE", "NONE", "*** ERROR Soubor NONE.CFG nenalezen.\n\n"},
      {"CFG", "USE", "NONE.TXT", "*** ERROR Soubor NONE.TXT nenalezen.\n\n"},
      // A bare "@" still names a user file: the empty name with ".CFG".
      {"CFG", "USE", "", "*** ERROR Soubor .CFG nenalezen.\n\n"},
  };
  // The first case fails in fReadDefaultConfig, the others only in pReadUserControl. ".CFG" is
  // added to NONE but not to NONE.TXT, which has an extension.
  for (const Case& c : cases) {
    // Clears the CFG and USE markers as well; one left by an earlier case would let a file without
    // it pass.
    ResetControl();
    console_.clear();
    WriteHostFile("SEGLOC.CFG", Scrambled(c.cfg));
    WriteHostFile("job.cfg", c.user);
    cmd_.sNameUser = c.userName;
    EXPECT_EQ(Run([&] {
                fReadDefaultConfig(kQuietGrammar, kSeglocRules, cmd_);
                pReadUserControl(kQuietGrammar, kSeglocRules, cmd_);
              }),
              1);
    EXPECT_EQ(console_, c.message + Totals(1, 0)) << c.cfg << " " << c.user;
  }
}

TEST(Scramble, RoundTripAndKeySetting) {
  std::string text = "CFG\r\nEND\r\n";
  std::string once = Scrambled(text);
  EXPECT_NE(once, text);
  EXPECT_EQ(static_cast<std::uint8_t>(once[0]), 'C' ^ 0x5A);
  // Scrambling again from key position 0 undoes it, so the tests can use one function both ways.
  EXPECT_EQ(Scrambled(once), text);
  // A scrambled text never starts with the plain marker.
  EXPECT_NE(Scrambled("_")[0], '_');

  ScrambleKey key{};
  // One is too short, one has a letter that is no hex digit, and one has nine digits instead of
  // eight.
  for (const char* bad : {"123", "0102030G", "010203040"}) {
    setenv("KORVET_CFG_KEY", bad, 1);
    EXPECT_FALSE(fScrambleKey(&key)) << bad;
  }
  // Small and capital hex digits may be mixed.
  setenv("KORVET_CFG_KEY", "A0b1C2d3", 1);
  ASSERT_TRUE(fScrambleKey(&key));
  EXPECT_EQ(key, (ScrambleKey{0xA0, 0xB1, 0xC2, 0xD3}));
  unsetenv("KORVET_CFG_KEY");
  // Without the setting the call still succeeds and gives the default key; false is kept for a bad
  // setting.
  ASSERT_TRUE(fScrambleKey(&key));
  EXPECT_EQ(key, kDefaultScrambleKey);
}

}  // namespace
}  // namespace control
