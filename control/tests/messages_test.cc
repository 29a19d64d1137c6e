/*
 * Checks how messages are counted, where they are written and how a run ends, and then how the
 * echo box draws them. A test passes a short body to Run, or to RunProgram when it needs its own
 * end sequence, and compares the exit code with the text in console_, the listing file or the
 * screen. Listings are compared with "\r\n" line ends and the console with "\n". Totals(errors,
 * warnings) gives the closing lines expected on the console. The box tests work on a headless
 * screen, which can show something other than standard output does.
 */
#include "control/messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/echo.h"
#include "control/state.h"
#include "control/statements.h"
#include "control/tests/reader_fixture.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_screen.h"
#include "support/zaklad.h"

namespace control {
namespace {

using dos::testing::ReadHostFile;
using testing::Totals;

class Messages : public testing::ReaderTest {};

// Reached from deep inside, as the programs do.
int Deep(int depth) {
  if (depth < 0) return 0;
  // The addition is still pending when the innermost call ends the run, so Deep(20) has to be left
  // through 21 open calls.
  if (depth > 0) return Deep(depth - 1) + 1;
  pOutErrorNl("*** ERROR deep");
  // The 7 does not reach the caller in the test below: with an error counted, the run is expected
  // to give 1.
  pEndProgram(7);
}

TEST_F(Messages, CleanRunEndsWithNoneAndExitZero) {
  EXPECT_EQ(Run([] {}), 0);
  EXPECT_EQ(console_, "Error messages:    None\nWarning messages:  None\n");
}

TEST_F(Messages, CountedErrorAndNonLocalEnd) {
  bool after = false;
  EXPECT_EQ(Run([&] {
              Deep(20);
              after = true;
            }),
            1);
  EXPECT_FALSE(after);
  EXPECT_EQ(console_, "*** ERROR deep\n" + Totals(1, 0));
}

TEST_F(Messages, WarningsDoNotChangeTheExitCode) {
  EXPECT_EQ(Run([] {
              // Four calls make two warnings: the names with a trailing underscore continue a
              // message without counting, and the first call leaves its line open for them.
              pOutWarning("*** WARING two");
              pOutWarning_(" parts\r\n");
              pOutWarningNl_("   uncounted line");
              pOutWarningNl("*** WARNING counted");
              pEndProgram();
            }),
            0);
  EXPECT_EQ(console_,
            "*** WARING two parts\n   uncounted line\n*** WARNING counted\n" + Totals(0, 2));
}

TEST_F(Messages, CountsStopAtTheirTop) {
  EXPECT_EQ(Run([] {
              // Starts one below the top. The uncounted call changes nothing, the next one reaches
              // 65535 and the last must stay there; a wrap to 0 would read as a clean run.
              gMsg.wCountError = 65534;
              pOutError_("");
              pOutError("");
              pOutError("");
            }),
            1);
  EXPECT_EQ(gMsg.wCountError, 65535);
  EXPECT_EQ(console_, Totals(65535, 0));
}

TEST_F(Messages, UncountedErrorLinesContinueAMessage) {
  EXPECT_EQ(Run([] {
              pOutError("*** ERROR first");
              pOutError_(" line\r\n");
              pOutErrorNl_("   detail");
            }),
            1);
  EXPECT_EQ(console_, "*** ERROR first line\n   detail\n" + Totals(1, 0));
}

TEST_F(Messages, ListingGetsEveryMessageAndTheTotals) {
  // Static, so that the lambda can reach it without a capture. It is assigned again below because
  // the initializer runs only once, even when the test is repeated in one process.
  static bool closed = false;
  closed = false;
  EndSequence end;
  end.pCloseWorkFiles = [] { closed = true; };
  end.pEndListing = [] {
    pOutLs2Nl("");
    pOutLs2Nl("End");
  };
  int rc = RunProgram(end, [] {
    pOpenLs2("T.LS2");
    pOutLs2Nl("File T.LS2");
    pOutErrorNl("*** ERROR one");
    pOutWarning("*** WARING two");
    pOutWarningNl_(" more");
    pOutReport("report");
    pOutReportNl("line");
  });
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(gMsg.lOpenLs2);
  // The totals stand before the lines of pEndListing, so the end sequence adds to the listing
  // after they are written.
  EXPECT_EQ(ReadHostFile("T.LS2"),
            "File T.LS2\r\n*** ERROR one\r\n*** WARING two more\r\nreport\r\nline\r\n"
            "Error messages:    1\r\nWarning messages:  1\r\n\r\nEnd\r\n");
  // pOutReport ends its line in the listing but not on the console, hence "reportline" here and
  // two lines in the file.
  EXPECT_EQ(console_, "*** ERROR one\n*** WARING two more\nreportline\n" + Totals(1, 1));
}

TEST_F(Messages, FatalEndSkipsTheEndSequence) {
  static bool closed = false;
  closed = false;
  EndSequence end;
  end.pCloseWorkFiles = [] { closed = true; };
  dos::testing::WriteHostFile("T.LS2", "the run before\r\n");
  int rc = RunProgram(end, [] {
    pOpenLs2("T.LS2");
    pOutErrorNl("*** ERROR kept");
    pEndProgramFatal("IMAGE.BIN", FileOp::kWrite);
  });
  EXPECT_EQ(rc, 1);
  EXPECT_FALSE(closed);
  // The fatal line counts as an error too, which makes two with the one before it.
  EXPECT_EQ(console_,
            "*** ERROR kept\n***Fatal*** IO Error File: IMAGE.BIN Write\n" + Totals(2, 0));
  // The listing of the run before stays, and nothing beside it.
  EXPECT_EQ(ReadHostFile("T.LS2"), "the run before\r\n");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    if (e.is_regular_file()) left.push_back(e.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"T.LS2"});
}

// What a run leaves behind (counts, settings, the reader's arguments and
// key, a listing still under its temporary name, a pending I/O error) is
// gone after the one reset of the next run.
TEST_F(Messages, OneResetStartsTheNextRunAfresh) {
  pOpenLs2("T.LS2");
  pOutErrorNl("*** ERROR left");
  gMsg.lEchoBox = true;
  gSet.lHeadList = true;
  // Points into gSet itself, as a SET statement cut off before its value would leave it.
  gSet.pSetTarget = &gSet.lReportList;
  gSintax.lPasword = true;
  gSintax.abPasword = {1, 2, 3, 4};
  gSintax.acParamDos[1] = "OLD.EXE";
  zaklad::gZaklad.cSetTransform = 'D';
  zaklad::SetIoResult(dos::kFileNotFound);

  ResetControl();

  EXPECT_EQ(gMsg.wCountError, 0);
  EXPECT_FALSE(gMsg.lOpenLs2 || gMsg.lEchoBox || gSet.lHeadList || gSintax.lPasword);
  EXPECT_EQ(gSet.pSetTarget, nullptr);
  EXPECT_EQ(gSintax.abPasword, kDefaultScrambleKey);
  EXPECT_EQ(gSintax.acParamDos[1], "");
  EXPECT_EQ(zaklad::gZaklad.cSetTransform, 'H');
  EXPECT_EQ(zaklad::TakeIoResult(), dos::kOk);
  EXPECT_TRUE(std::filesystem::is_empty(".")) << "the listing's temporary is dropped";
  // The error line written before the reset is still in console_ and would spoil the comparison
  // below.
  console_.clear();
  EXPECT_EQ(Run([] {}), 0);
  EXPECT_EQ(console_, Totals(0, 0));
}

TEST_F(Messages, ErrorEndingIsCountedAndListed) {
  int rc = Run([] {
    pOpenLs2("T.LS2");
    // The text brings its own line end and the ending adds another, so an empty line follows on
    // the console and in the listing.
    pEndProgramError("*** ERROR Soubor X.CFG nenalezen.\r\n");
  });
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(console_, "*** ERROR Soubor X.CFG nenalezen.\n\n" + Totals(1, 0));
  EXPECT_EQ(ReadHostFile("T.LS2"),
            "*** ERROR Soubor X.CFG nenalezen.\r\n\r\n"
            "Error messages:    1\r\n"
            "Warning messages:  None\r\n");
}

TEST_F(Messages, ListingAndDebugWriteFailuresAreFatal) {
  EXPECT_EQ(Run([] {
              // On Linux /dev/full can be opened but refuses every write, so the failure is
              // reported as Write, not Open. The error line still reaches the console.
              pOpenLs2("/dev/full");
              pOutErrorNl("*** ERROR lost");
            }),
            1);
  EXPECT_EQ(console_,
            "*** ERROR lost\n***Fatal*** IO Error File: /dev/full Write\n" + Totals(2, 0));

  ResetMessages();
  console_.clear();
  EXPECT_EQ(Run([] {
              gMsg.sNameDebug = "/dev/full";
              // 70000 bytes are more than a buffer of 64 KiB (65536) can hold back, so the device
              // has to be written to.
              pOutDebug(std::string(70000, 'x'));
            }),
            1);
  EXPECT_EQ(console_, "***Fatal*** IO Error File: /dev/full Write\n" + Totals(1, 0));

  ResetMessages();
  console_.clear();
  // The directory does not exist, so this time the opening itself fails, and the message keeps the
  // name as it was given.
  EXPECT_EQ(Run([] { pOpenLs2("NODIR\\T.LS2"); }), 1);
  EXPECT_EQ(console_, "***Fatal*** IO Error File: NODIR\\T.LS2 Open\n" + Totals(1, 0));
}

TEST_F(Messages, DebugFileOrStandardOutput) {
  Run([] { pOutDebug("to the console"); });
  EXPECT_EQ(console_, "to the console\n" + Totals(0, 0));
  EXPECT_FALSE(dos::FileExists("DEBUG.TXT"));

  // The old content must be replaced, not appended to.
  dos::testing::WriteHostFile("DEBUG.TXT", "old content\r\n");
  Run([] {
    gMsg.sNameDebug = "DEBUG.TXT";
    pOutDebug("liStartSegOut    0001000H");
    pOutDebug("second");
  });
  EXPECT_EQ(ReadHostFile("DEBUG.TXT"), "liStartSegOut    0001000H\r\nsecond\r\n");
  EXPECT_FALSE(gMsg.lOpenDebug);
}

TEST_F(Messages, ErrorWriterCanBeReplaced) {
  static std::string seen;
  seen.clear();
  Run([] {
    // pEndProgramError has to go through this pointer; a direct call of the standard writer would
    // leave seen empty.
    gMsg.upOutErrorNl = [](std::string_view s) { seen = std::string(s); };
    pEndProgramError("*** ERROR routed");
  });
  EXPECT_EQ(seen, "*** ERROR routed");
}

TEST_F(Messages, EscapeInterruptsOtherKeysAreDropped) {
  // The length is given because the script contains a zero byte; built from the literal alone, the
  // string would stop after "a".
  dos::ScopedKeyScript keys(std::string("a\0\x48", 3));
  int checks = 0;
  int rc = Run([&] {
    pCheckEsc();  // a
    pCheckEsc();  // Up, both of its codes
    ++checks;
    pCheckEsc();  // nothing waiting
    keys.Add("\x1b");
    ++checks;
    // Does not return: the third increment is skipped, so checks stays 2. The exit code is 1
    // although no error is counted.
    pCheckEsc();
    ++checks;
  });
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(keys.Left(), 0u);
  EXPECT_EQ(console_, "*** Program Prerusen...\n" + Totals(0, 0));
}

// ---- the echo box --------------------------------------------------------------------

class EchoBox : public testing::ReaderTest {
 protected:
  // The box's 13 rows as the screen shows them, from column bX.
  static std::string Box() { return dos::ActiveScreen().Text(10, 5, 67, 17, true); }

  // The test framework builds a new fixture object for each test, so each one starts on a screen
  // of its own.
  dos::ScopedHeadlessScreen screen_;
};

// Builds the picture of the whole box from ten values: 0 to 7 go beside the labels, 8 is the
// warning count and 9 the error count. The rows add up to 13: two borders, eight fields, the
// divider and two counts.
std::string Expected(const char* const* values) {
  static const char* const kLabels[] = {"Rezim",    "CfgFile", "ExeFile", "MapFile",
                                        "ReloFile", "OutFile", "Ls2File", "Segment"};
  const std::string rule = [] {
    std::string r;
    for (int i = 0; i < 56; ++i) r += "─";
    return r;
  }();
  auto row = [](std::string text) {
    // 56 cells between the side borders; every cell here is one byte.
    text.resize(56, ' ');
    return "│" + text + "│\n";
  };
  std::string box = "┌" + rule + "┐\n";
  for (int i = 0; i < 8; ++i) {
    std::string text = " " + std::string(kLabels[i]);
    // One blank and the label are filled up to 10 cells, so a value starts at the same cell in all
    // eight rows.
    text.resize(10, ' ');
    box += row(text + values[i]);
  }
  box += "├" + rule + "┤\n";
  box += row(std::string(" WARING : ") + values[8]);
  box += row(std::string(" ERROR  : ") + values[9]);
  box += "└" + rule + "┘\n";
  return box;
}

TEST_F(EchoBox, LayoutAtItsCorner) {
  // Any place outside the box will do; drawing must put the cursor back here.
  dos::GotoXY(3, 2);
  gMsg.lEchoBox = true;
  EchoInit();
  EXPECT_TRUE(gMsg.lEchoInit);
  const char* const empty[] = {"", "", "", "", "", "", "", "", "0", "0"};
  EXPECT_EQ(Box(), Expected(empty));
  EXPECT_EQ(dos::WhereX(), 3);
  EXPECT_EQ(dos::WhereY(), 2);
  // Nothing else on the screen.
  EXPECT_EQ(dos::ActiveScreen().Text(1, 1, 80, 4), "\n\n\n\n");
  EXPECT_EQ(dos::ActiveScreen().Text(1, 18, 80, 25), "\n\n\n\n\n\n\n\n");
  // substr counts from 0, so 9 is column 10, the left border. The top border is row 5 and the
  // fields take rows 6 to 13, which puts the divider in row 14.
  EXPECT_EQ(dos::ActiveScreen().RowBytes(5).substr(9, 3), "\xDA\xC4\xC4");
  EXPECT_EQ(dos::ActiveScreen().RowBytes(14).substr(9, 1), "\xC3");
}

TEST_F(EchoBox, FieldSetters) {
  gMsg.lEchoBox = true;
  EchoInit();
  EchoRezim("Start");
  EchoExeFile1("PROG.EXE");
  EchoExeFile2("Open O.K");
  EchoExeFile3("abc");
  EchoExeFile4(-1234);
  EchoReloFile1("FRT0001.$$$");
  EchoReloFile2("Write");
  EchoReloFile3("x");
  EchoReloFile4(4000);
  EchoOutFile1("OUT.BIN");
  EchoOutFile2("Close");
  EchoOutFile3("q");
  EchoLs2File1("PROG.LS2");
  EchoLs2File2("Open");
  EchoSegment0("(1)  CODE");
  EchoRezim("Relok");  // a shorter text over a longer one
  // The parts of a row start at offsets 0, 15, 27 and 33 of the value. Numbers are left-aligned:
  // -1234 and 4000 both begin at 33.
  const char* const values[] = {
      "Relok",
      "",
      "PROG.EXE       Open O.K    abc   -1234",
      "",
      "FRT0001.$$$    Write       x     4000",
      "OUT.BIN        Close       q",
      "PROG.LS2       Open",
      "(1)  CODE",
      "0",
      "0",
  };
  EXPECT_EQ(Box(), Expected(values));
  EchoSegment0("");
  // Clears the second part alone; the third must stay at offset 27 and not move up into the gap.
  EchoOut(kRowExeFile, 2, 0, "");
  const char* const cleared[] = {
      "Relok",
      "",
      "PROG.EXE                   abc   -1234",
      "",
      "FRT0001.$$$    Write       x     4000",
      "OUT.BIN        Close       q",
      "PROG.LS2       Open",
      "",
      "0",
      "0",
  };
  EXPECT_EQ(Box(), Expected(cleared));
}

TEST_F(EchoBox, MessagesOnlyCountWhileTheBoxShows) {
  int rc = Run([] {
    gMsg.lEchoBox = true;
    EchoInit();
    pOpenLs2("T.LS2");
    pOutErrorNl("*** ERROR one");
    pOutWarningNl("*** WARNING one");
    pOutWarningNl("*** WARNING two");
    pOutWarningNl_("   continued");
  });
  EXPECT_EQ(rc, 1);
  // The box shows warnings before errors, the reverse of the order in Totals: 2 warnings and 1
  // error. The continued line adds nothing.
  const char* const values[] = {"", "", "", "", "", "", "", "", "2", "1"};
  EXPECT_EQ(Box(), Expected(values));
  EXPECT_EQ(ReadHostFile("T.LS2"),
            "*** ERROR one\r\n*** WARNING one\r\n*** WARNING two\r\n   continued\r\n"
            "Error messages:    1\r\nWarning messages:  2\r\n");
  // The screen is headless: standard output still gets every message and
  // the totals, while the screen stays as a terminal would show it.
  EXPECT_EQ(console_,
            "*** ERROR one\n*** WARNING one\n*** WARNING two\n   continued\n" + Totals(1, 2));
  EXPECT_EQ(dos::ActiveScreen().Text(1, 18, 80, 25), std::string(8, '\n'));
  EXPECT_EQ(dos::ActiveScreen().CursorRow(), 24);
}

TEST_F(EchoBox, EndMessagesStandAtTheFoot) {
  int rc = Run([] {
    gMsg.lEchoBox = true;
    EchoInit();
    pEndProgramError("*** ERROR stop");
  });
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(console_, "*** ERROR stop\n" + Totals(1, 0));
  // Unlike an ordinary message, the one that ends the run is also put on the screen, in row 24
  // below the box. The totals go to standard output only.
  EXPECT_EQ(dos::ActiveScreen().Text(1, 23, 80, 25), "\n*** ERROR stop\n\n");
  const char* const values[] = {"", "", "", "", "", "", "", "", "0", "1"};
  EXPECT_EQ(Box(), Expected(values));
}

TEST_F(EchoBox, NothingWhileTheBoxIsOff) {
  // lEchoBox was not set, so neither the opening nor the later setter may draw; the 25 line ends
  // stand for 25 empty rows.
  EchoInit();
  EchoRezim("Start");
  EXPECT_FALSE(gMsg.lEchoInit);
  EXPECT_EQ(dos::ActiveScreen().Text(), std::string(25, '\n'));
}

}  // namespace
}  // namespace control
