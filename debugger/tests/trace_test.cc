#include "debugger/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/controller.h"
#include "debugger/link.h"
#include "debugger/pelikan.h"
#include "debugger/tests/fake_line.h"
#include "debugger/tests/screen_golden.h"
#include "debugger/windows.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_screen.h"
#include "dos/dos_serial.h"
#include "dos/dos_timer.h"
#include "dos/tests/temp_dir.h"

namespace pelikan {
namespace {

using dos::testing::TempDir;
using dos::testing::WriteHostFile;

TEST(BreakTable, AddRemoveFullAndClear) {
  std::array<std::uint16_t, MAX_BREAKS> t{};
  EXPECT_EQ(ToggleBreakInTable(t, 105), BreakToggle::kAdded);
  EXPECT_EQ(t[0], 105);
  EXPECT_EQ(ToggleBreakInTable(t, 105), BreakToggle::kRemoved);  // F4 twice on one line
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(ToggleBreakInTable(t, 105), BreakToggle::kAdded);
  for (std::uint16_t line = 200; line < 209; ++line) ToggleBreakInTable(t, line);
  EXPECT_EQ(ToggleBreakInTable(t, 300), BreakToggle::kFull);
  EXPECT_EQ(std::count(t.begin(), t.end(), 300), 0);
  EXPECT_EQ(ToggleBreakInTable(t, 0), BreakToggle::kCleared);
  EXPECT_EQ(std::count(t.begin(), t.end(), 0), MAX_BREAKS);
}

// A listing as KALORA writes it: number in four columns, the marker in the
// sixth, the source line after four blanks.
constexpr const char* kListing =
    "   1 C    ; step test\r\n"
    "   2 D    \tLDR\tA\r\n"
    "   3 D    \tJUM\tLAB ; over the next two\r\n"
    "   4 D    \tLDR\tB\r\n"
    "   5 D    \tJL0\tLAB\r\n"
    "   6 D    \tJL1\tEND1\r\n"
    "   7 C    LAB:\r\n"
    "   8 D    \tSTO1\tC\r\n"
    "   9 C    END1:\r\n"
    "###  CHYBA: 113   CHYBI OPERAND V INSTRUKCI JUM\r\n"
    "  10      \tVSTUP_END\r\n"
    "  11 D    \tSTO1\tD\r\n"
    "  12 C    ; end\r\n";

TEST(Step, FindNextStepLineFollowsTheJumps) {
  TempDir tmp;
  WriteHostFile(tmp.path() + "/PROG.LS1", kListing);
  struct Case {
    std::uint16_t from;
    bool rlo;
    std::uint16_t next;
  };
  const Case cases[] = {
      {2, false, 3},   // the next D line
      {3, false, 8},   // JUM LAB with a comment: the first D line from LAB:
      {3, true, 8},    // JUM whatever the RLO
      {5, false, 8},   // JL0 LAB with RLO 0 jumps
      {5, true, 6},    // with RLO 1 it goes on
      {6, true, 11},   // JL1 END1 with RLO 1: END1: has no D; the next D line after it
      {6, false, 8},   // with RLO 0 it goes on
      {11, false, 2},  // the listing ends first: the next cycle's first D line
      {40, false, 0},  // a line that is not there: no step
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindNextStepLine("prog.ls1", c.from, c.rlo), c.next) << c.from << " " << c.rlo;
  }
  EXPECT_EQ(FindNextStepLine("NONE.LS1", 2, false), 0);
}

TEST(StatusLine, TheRecordOfTheSpec) {
  StatusBytes s;
  s.ab = {0x01, 0x02, 0x00, 0x40, 0x0A, 0x00};
  EXPECT_TRUE(StatusRlo(s));
  EXPECT_EQ(StatusStopLine(s), 201);
  EXPECT_EQ(StatusDrText(s), "10   00000000 00001010   ");
  EXPECT_EQ(StatusRunText(s, false), " STOP 201 ");  // as wide as EXEC: no old digit stays
  EXPECT_EQ(StatusRunText(s, true), " EXEC     ");
  s.ab = {0x34, 0x12, 0x00, 0x00, 0x05, 0x01};
  EXPECT_FALSE(StatusRlo(s));
  EXPECT_EQ(StatusStopLine(s), 1234);
  EXPECT_EQ(StatusDrText(s), "261  00000001 00000101   ");
  s.ab[4] = 7;
  s.ab[5] = 0;
  EXPECT_EQ(StatusDrText(s), "7    00000000 00000111   ");
}

TEST(ShowVariable, InputSyntax) {
  struct Case {
    const char* text;
    const char* name;
    const char* value;
    const char* suffix;
  };
  const Case cases[] = {
      {"A", "A", "", ""},
      {"  MOTOR=5/W", "MOTOR", "5", "W"},
      {"MOTOR = 12 / w", "MOTOR", "12", " w"},  // the blank is the suffix's first character
      {"FLAGS.3", "FLAGS", "", "3"},
      {"1A2C", "1A2C", "", ""},
      {"X/B=1", "X", "1", "B"},
      {"X.%", "X", "", "%"},  // the suffix's first character counts whatever it is
  };
  for (const Case& c : cases) {
    VariableInput in = ParseVariableInput(c.text);
    EXPECT_EQ(in.sName, c.name) << c.text;
    EXPECT_EQ(in.sValue, c.value) << c.text;
    EXPECT_EQ(in.sSuffix, c.suffix) << c.text;
  }
}

TEST(ShowVariable, KindsAndDisplayTexts) {
  ShownVariable v;
  v.wAddress = 0x1A2C;
  EXPECT_EQ(DescribeVariable(v), "____:1A2CH  BYTE");  // an address: no name
  std::array<std::uint8_t, 4> bytes = {0x05, 0x00, 0x00, 0x00};
  EXPECT_EQ(VariableValueText(v, bytes), "05H 00000101B   5D");

  v.sVarName = "MOTOR";
  ApplyVariableSuffix("W", &v);
  EXPECT_EQ(DescribeVariable(v), "____:1A2CH MOTOR WORD");
  bytes = {0x34, 0x12, 0, 0};
  EXPECT_EQ(VariableValueText(v, bytes), "1234H 0001001000110100B   4660D");

  ApplyVariableSuffix("d", &v);
  bytes = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(VariableValueText(v, bytes), "FFFFFFFFH 11111111111111111111111111111111B         -1D");

  // FLAGS.A: the declaration gives BIT with BitIndex 8 (bit 0).
  ShownVariable f;
  f.wAddress = 0x0042;
  f.Kind = VarKind::kBit;
  f.BitIndex = 8;
  f.sVarName = "FLAGS";
  f.sBitName = "A";
  EXPECT_EQ(DescribeVariable(f), "____:0042.00000000H FLAGS.A BIT");
  EXPECT_EQ(VariableValueText(f, {0x01, 0, 0, 0}), "01H 00000001B   1D ");
  EXPECT_EQ(VariableBitText(f, 0x01), " Bit:: 1");
  EXPECT_EQ(VariableBitText(f, 0xFE), " Bit:: 0");

  // A digit selects the bit by its number; 8 and 9 name none.
  ShownVariable d;
  ApplyVariableSuffix("3", &d);
  EXPECT_EQ(d.Kind, VarKind::kBit);
  EXPECT_EQ(d.BitIndex, 5);
  EXPECT_EQ(VariableBitText(d, 0x08), " Bit:: 1");
  ApplyVariableSuffix("9", &d);
  EXPECT_EQ(d.BitIndex, 0);
  EXPECT_EQ(VariableBitText(d, 0xFF), "");
  ShownVariable keep;
  ApplyVariableSuffix("X", &keep);
  EXPECT_EQ(keep.Kind, VarKind::kByte);
}

// The tracing screen against a scripted controller, on the virtual clock:
// a small listing, its declarations and map, keys from a script.
class TraceScreen : public ::testing::Test {
 protected:
  using Bytes = std::vector<std::uint8_t>;

  void SetUp() override {
    ResetState();
    ScreenStart();
    ClearWorkArea();
    WriteHostFile(dir_.path() + "/PROG.LS1", kListing);
    WriteHostFile(dir_.path() + "/$$$BEZKO", "MOTOR: DS 2\r\nFLAGS: DFM A,B,C,D,E,F,G,H\r\n");
    WriteHostFile(dir_.path() + "/PROG.MP_", "0042 MOTOR \r\n0050 FLAGS \r\n");
    g.cfg.asConfigSlot[kProjectName] = "PROG";
    g.cfg.asConfigSlot[kMapFileName] = "PROG.MP2";
    g.listing.sName = "PROG.LS1";
    InitLink("COM1", "2400", "", "");
  }
  void TearDown() override { ResetState(); }
  // A status reply of the six bytes, its checksum their sum.
  static Bytes Status(std::initializer_list<std::uint8_t> six) {
    Bytes b = {0xFF, 0xF9, 0x00, 0xA5, kStatusFrame};
    std::uint8_t sum = 0;
    for (std::uint8_t x : six) {
      b.push_back(x);
      sum = static_cast<std::uint8_t>(sum + x);
    }
    b.push_back(sum);
    return b;
  }
  static Bytes Of(const Frame& f) { return Bytes(f.abByte.begin(), f.abByte.begin() + f.wLength); }
  // Where frame stands in what was sent, or npos.
  std::size_t Find(const Bytes& frame) const {
    auto it = std::search(line_.sent.begin(), line_.sent.end(), frame.begin(), frame.end());
    return it == line_.sent.end() ? std::string::npos
                                  : static_cast<std::size_t>(it - line_.sent.begin());
  }
  static std::string Row(int row) { return dos::ActiveScreen().Text(1, row, 80, row); }

  TempDir dir_;
  testing::FakeLine line_;
  dos::ScopedSerialService use_{line_};
  dos::ScopedHeadlessScreen screen_;
  dos::ScopedVirtualClock clock_;
  dos::ScopedKeyScript keys_;
  testing::ShotRecorder recorder_;
};

const std::string kDn = dos::ExtendedKey(dos::kScanDown);
const std::string kF4 = dos::ExtendedKey(dos::kScanF4);
const std::string kF7 = dos::ExtendedKey(dos::kScanF7);
const std::string kF8 = dos::ExtendedKey(dos::kScanF8);
const std::string kF10 = dos::ExtendedKey(dos::kScanF10);
const std::string kInsert = dos::ExtendedKey(dos::kScanIns);

TEST_F(TraceScreen, StatusLineAndTheStopLineInTheNinthRow) {
  line_.Feed(Status({0x01, 0x02, 0x00, 0x40, 0x0A, 0x00}));
  keys_.Add(" \r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  const std::string status = testing::Shots().at(1).substr(0, 80);
  EXPECT_EQ(status.substr(0, 25), "Registry: RLO = 1   DR = ");  // the digit in column 17
  EXPECT_EQ(status.substr(25, 25), "10   00000000 00001010   ");
  EXPECT_EQ(status.substr(69, 9), " STOP 201");
  EXPECT_EQ(g.listing.ListingTop, 193);  // 201 stands in the ninth row
  EXPECT_TRUE(g.trace.RloState);

  line_.Feed(Status({0x05, 0x00, 0x00, 0x00, 0x00, 0x00}));
  keys_.Add(" \r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  EXPECT_EQ(g.listing.ListingTop, 1);  // stop line 5: the listing from line 1
  EXPECT_FALSE(g.trace.RloState);
}

TEST_F(TraceScreen, AShorterStopLineAndTheSilentMarkLeaveNoOldDigits) {
  // STOP 12, then STOP 8: the 2 of 12 must not stand behind the 8. Then DR
  // 65535 and a run that no status answers: DR's last bit and the mark of
  // the silent line each keep their columns.
  line_.Feed(Status({0x12, 0x00, 0x00, 0x00, 0x00, 0x00}));
  line_.Feed(Status({0x08, 0x00, 0x00, 0x00, 0xFF, 0xFF}));
  const std::string kF9 = dos::ExtendedKey(dos::kScanF9);
  keys_.Add("  " + kF9 + "\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  // A dump's rows end at their last non-blank: the status row as 80 columns.
  auto statusRow = [](const std::string& shot) {
    std::string row = shot.substr(0, shot.find('\n'));
    row.resize(80, ' ');
    return row;
  };
  EXPECT_EQ(statusRow(testing::Shots().at(1)).substr(69, 10), " STOP 12  ");
  const std::string stopped = statusRow(testing::Shots().at(2));
  EXPECT_EQ(stopped.substr(69, 10), " STOP 8   ") << stopped;
  EXPECT_EQ(stopped.substr(25, 27), "65535  11111111 11111111   ") << stopped;
  const std::string silent = statusRow(testing::Shots().at(3));
  EXPECT_EQ(silent.substr(25, 27), "65535  11111111 11111111   ") << silent;
  EXPECT_EQ(silent.substr(52, 8), "  MLCI S") << silent;
  // No status came after the run request: the state is an old one.
  EXPECT_EQ(silent.substr(69, 10), " EXEC?    ") << silent;
}

TEST_F(TraceScreen, TenFailedPassesAreToldOnTheStatusLineAndValuesShownDark) {
  // Ten status replies with a wrong checksum on Space: the message stands
  // over DR, and nothing is written into the listing; the next good status
  // gives DR back.
  for (int i = 0; i < 10; ++i) {
    Bytes bad = Status({0x01, 0x02, 0x00, 0x40, 0x0A, 0x00});
    ++bad.back();
    line_.Feed(bad);
  }
  line_.Feed(Status({0x01, 0x02, 0x00, 0x40, 0x0A, 0x00}));
  keys_.Add("  \r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  auto statusRow = [](const std::string& shot) {
    std::string row = shot.substr(0, shot.find('\n'));
    row.resize(80, ' ');
    return row;
  };
  const std::string failed = statusRow(testing::Shots().at(1));
  EXPECT_EQ(failed.substr(25, 34), "Chyba komunikace: PrijemDatZPC()  ") << failed;
  EXPECT_EQ(failed.substr(59, 10), "Stav inter") << failed;
  EXPECT_EQ(testing::Shots().at(1).find("Chyba komunikace", 80), std::string::npos);
  const std::string good = statusRow(testing::Shots().at(2));
  EXPECT_EQ(good.substr(25, 34), "10   00000000 00001010            ") << good;

  // The variable display: values from a reply that failed its check, dark.
  const std::uint16_t four[] = {0x0042, 0x0043, 0x0044, 0x0045};
  const Frame request = fWatchRequest(4, four);
  const std::uint8_t sum = request.abByte[static_cast<std::size_t>(request.wLength - 1)];
  for (int i = 0; i < 10; ++i)
    line_.Feed(
        {0xFF, 0xF9, 0x00, 0xA5, kWatchFrame, 5, 0, 0, 0, static_cast<std::uint8_t>(sum + 1)});
  testing::Shots().clear();
  keys_.Add(kInsert + "MOTOR/W\r" + "x\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  bool dark = false;
  for (const std::string& shot : testing::Shots()) {
    if (shot.find("0005H 0000000000000101B") == std::string::npos) continue;
    std::istringstream attrs(shot.substr(shot.find("--\n") + 3));
    std::string row;
    for (int r = 1; r <= 3; ++r) std::getline(attrs, row);
    dark = row.substr(0, 9) == "70*1 78*3";
  }
  EXPECT_TRUE(dark);
}

TEST_F(TraceScreen, AStepMovesTheBreakWhereTheProgramStandsAndAFullTableSendsNothing) {
  // Ten breakpoints, the program at 3: the step takes 3's slot for 8.
  g.trace.BreakTable = {3, 100, 101, 102, 103, 104, 105, 106, 107, 108};
  g.trace.CurrentBreak = 3;
  line_.Feed(Status({0x03, 0x00, 0x00, 0x00, 0x00, 0x00}));
  keys_.Add(kF8 + "\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  const std::size_t set8 = Find(Of(fBreakRequest(8, kBreakSet)));
  ASSERT_NE(set8, std::string::npos);
  EXPECT_LT(set8, Find(Of(fBreakRequest(3, kBreakClear))));
  EXPECT_EQ(std::count(g.trace.BreakTable.begin(), g.trace.BreakTable.end(), 3), 0);
  EXPECT_EQ(std::count(g.trace.BreakTable.begin(), g.trace.BreakTable.end(), 8), 1);
  EXPECT_EQ(g.trace.CurrentBreak, 8);

  // The program stands at 2, which the full table lacks: 3 cannot be taken,
  // so it is said and nothing goes to the controller.
  g.trace.BreakTable = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109};
  line_.Feed(Status({0x02, 0x00, 0x00, 0x00, 0x00, 0x00}));
  const std::size_t sentBefore = line_.sent.size();
  testing::Shots().clear();
  keys_.Add(" " + kF8 + "x\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  bool told = false;
  for (const std::string& shot : testing::Shots())
    told = told || shot.find("Vycerpan povoleny pocet BREAKu") != std::string::npos;
  EXPECT_TRUE(told);
  EXPECT_EQ(line_.sent.size(), sentBefore) << "a step the table cannot take sends nothing";
  EXPECT_EQ(g.trace.BreakTable[0], 100);
}

TEST_F(TraceScreen, StepGoesFromTheStopLineAndLeavesTheOtherBreaks) {
  // The program stands at 2; F4 on 5 adds a breakpoint there, the program
  // still stands at 2; F8 goes from 2 to 3 and 5 stays. Entering tracing
  // puts the cursor on 2, the line of the last step.
  line_.Feed(Status({0x02, 0x00, 0x00, 0x00, 0x00, 0x00}));
  line_.Feed(Status({0x02, 0x00, 0x00, 0x00, 0x00, 0x00}));
  line_.Feed(Status({0x03, 0x00, 0x00, 0x00, 0x00, 0x00}));
  g.trace.BreakTable[0] = 2;
  g.trace.CurrentBreak = 2;
  keys_.Add(" " + kDn + kDn + kDn + kF4 + kF8 + "\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  EXPECT_NE(Find(Of(fBreakRequest(5, kBreakSet))), std::string::npos);
  const std::size_t set3 = Find(Of(fBreakRequest(3, kBreakSet)));
  ASSERT_NE(set3, std::string::npos);
  EXPECT_LT(set3, Find(Of(fBreakRequest(2, kBreakClear))));
  EXPECT_EQ(Find(Of(fBreakRequest(5, kBreakClear))), std::string::npos);
  EXPECT_EQ(Find(Of(fBreakRequest(6, kBreakSet))), std::string::npos);
  EXPECT_EQ(std::count(g.trace.BreakTable.begin(), g.trace.BreakTable.end(), 5), 1);
  EXPECT_EQ(std::count(g.trace.BreakTable.begin(), g.trace.BreakTable.end(), 3), 1);
  // The line where it stands is marked apart from the other breakpoints:
  // '>' in column 5 and its own colour; 5 is inverse as a breakpoint.
  const std::string& last = testing::Shots().back();
  std::istringstream rows(last);
  std::string row;
  for (int r = 1; r <= kListingFirstRow + 2; ++r) std::getline(rows, row);
  EXPECT_EQ(row.substr(0, 6), "   3>D") << row;
  std::istringstream attrs(last.substr(last.find("--\n") + 3));
  for (int r = 1; r <= kListingFirstRow + 2; ++r) std::getline(attrs, row);
  EXPECT_EQ(row.substr(0, 5), "4F*79");
  std::getline(attrs, row);
  std::getline(attrs, row);
  EXPECT_EQ(row.substr(0, 5), "0F*79");
}

TEST_F(TraceScreen, F4TwiceOnADLineSetsAndClearsAndANonDLineBeeps) {
  const int bells = dos::ActiveScreen().BellCount();
  keys_.Add(kF4 + kDn + kF4 + kF4 + "\r");  // line 1 is a comment, line 2 a D line
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  EXPECT_EQ(dos::ActiveScreen().BellCount(), bells + 1);
  const std::size_t set = Find(Of(fBreakRequest(2, kBreakSet)));
  const std::size_t clear = Find(Of(fBreakRequest(2, kBreakClear)));
  ASSERT_NE(set, std::string::npos);
  ASSERT_NE(clear, std::string::npos);
  EXPECT_LT(set, clear);
  EXPECT_EQ(std::count(g.trace.BreakTable.begin(), g.trace.BreakTable.end(), 0), MAX_BREAKS);
  // Breakpoints live on when tracing is left and entered again; entering
  // again puts the cursor on the line set last (2).
  keys_.Add(kF4 + "\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  EXPECT_EQ(g.trace.BreakTable[0], 2);
  keys_.Add("\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  EXPECT_EQ(g.trace.BreakTable[0], 2);
  EXPECT_EQ(g.trace.CurrentBreak, 2);
}

TEST_F(TraceScreen, StepFollowsTheJumpAndF7ThenF8HasNoBreak) {
  // Break on line 3 (JUM LAB), then three steps: 8, 11, and past the last
  // D line the next cycle's first (2), each after the status of the stop.
  for (std::uint8_t line : {0x03, 0x08, 0x11, 0x02}) line_.Feed(Status({line, 0, 0, 0, 0, 0}));
  keys_.Add(kDn + kDn + kF4 + kF8 + kF8 + kF8 + "\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  EXPECT_NE(Find(Of(fBreakRequest(8, kBreakSet))), std::string::npos);
  EXPECT_NE(Find(Of(fBreakRequest(3, kBreakClear))), std::string::npos);
  EXPECT_NE(Find(Of(fBreakRequest(11, kBreakSet))), std::string::npos);
  EXPECT_EQ(g.trace.CurrentBreak, 2);
  EXPECT_EQ(std::count(g.trace.BreakTable.begin(), g.trace.BreakTable.end(), 2), 1);
  EXPECT_EQ(std::count(g.trace.BreakTable.begin(), g.trace.BreakTable.end(), 0), MAX_BREAKS - 1);

  testing::Shots().clear();
  keys_.Add(kF7 + kF8 + "x\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  EXPECT_NE(Find(Of(fClearAllRequest())), std::string::npos);
  EXPECT_EQ(g.trace.CurrentBreak, kNoBreak);
  EXPECT_NE(testing::Shots().at(2).find("Neni zadan prvni BREJK !"), std::string::npos);
}

TEST_F(TraceScreen, AStepWithoutAStatusAfterTheBreakRequestIsNotGuessed) {
  // Space brings the status of line 3 with RLO 1; the breakpoint on 3 is
  // not answered, so F8 has no RLO of the line where the program stands:
  // it says so, sends nothing, and the status line marks its state old.
  line_.Feed(Status({0x03, 0x00, 0x00, 0x40, 0x00, 0x00}));
  keys_.Add(" " + kDn + kDn + kF4 + kF8 + "x\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  bool told = false;
  for (const std::string& shot : testing::Shots())
    told = told || shot.find("RLO neni aktualni, krok neproveden !") != std::string::npos;
  EXPECT_TRUE(told);
  EXPECT_EQ(Find(Of(fBreakRequest(8, kBreakSet))), std::string::npos);
  EXPECT_EQ(Find(Of(fBreakRequest(3, kBreakClear))), std::string::npos);
  EXPECT_EQ(g.trace.CurrentBreak, 3);
  const std::string status = testing::Shots().back().substr(0, 80);
  EXPECT_NE(status.find("EXEC?"), std::string::npos) << status;
}

TEST_F(TraceScreen, JumpMovesTheBreakAndAnUnconfirmedBreakShowsExec) {
  const std::string kF5 = dos::ExtendedKey(dos::kScanF5);
  // F5 before any breakpoint; then break on 2 (the program stops there),
  // cursor to 4, F5: 4 set, 2 cleared.
  line_.Feed(Status({0x02, 0x00, 0x00, 0x00, 0x00, 0x00}));
  keys_.Add(kF5 + "x" + kDn + kF4 + kDn + kDn + kF5 + "\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  EXPECT_NE(testing::Shots().at(1).find("Neni zadan prvni BREJK !"), std::string::npos);
  const std::size_t set4 = Find(Of(fBreakRequest(4, kBreakSet)));
  const std::size_t clear2 = Find(Of(fBreakRequest(2, kBreakClear)));
  ASSERT_NE(set4, std::string::npos);
  ASSERT_NE(clear2, std::string::npos);
  EXPECT_LT(set4, clear2);
  EXPECT_EQ(g.trace.CurrentBreak, 4);
  EXPECT_EQ(std::count(g.trace.BreakTable.begin(), g.trace.BreakTable.end(), 4), 1);
  EXPECT_EQ(std::count(g.trace.BreakTable.begin(), g.trace.BreakTable.end(), 2), 0);
  // Nothing answered on the line: the breakpoints' lines are inverse and
  // the controller is taken to be running.
  const std::string& last = testing::Shots().back();
  const std::string status = last.substr(0, 80);
  EXPECT_EQ(status.substr(54, 4), "MLCI") << status;
  EXPECT_EQ(status.substr(69, 5), " EXEC") << status;
  // The attribute runs of the rows follow the text; line 4 stands in row 6.
  std::istringstream attrs(last.substr(last.find("--\n") + 3));
  std::string row;
  for (int r = 1; r <= kListingFirstRow + 3; ++r) std::getline(attrs, row);
  EXPECT_EQ(row.substr(0, 5), "0F*79");
}

TEST_F(TraceScreen, SignalsTellTenFailedPassesInTheirModeRow) {
  g.watch.WatchList[0].sDeclLine = "FLAGS: DFM A,B,C,D,E,F,G,H";
  g.watch.WatchList[0].wAddress = 0x0050;
  g.watch.WatchCount = 1;
  g.watch.WatchValid = true;
  const std::uint16_t one[] = {0x0050};
  const Frame request = fWatchRequest(1, one);
  const std::uint8_t sum = request.abByte[static_cast<std::size_t>(request.wLength - 1)];
  for (int i = 0; i < 10; ++i)
    line_.Feed({0xFF, 0xF9, 0x00, 0xA5, kWatchFrame, 0x41, static_cast<std::uint8_t>(sum + 1)});
  keys_.Add("x\x1b");  // to the setting mode, then Esc
  pSignals(TheController(), g.cfg);
  // The setting mode's shot: the mode, the message in the row's blanks, the
  // value kept and dark.
  const std::string shot = testing::Shots().at(0);
  const std::string row1 = shot.substr(0, shot.find('\n'));
  EXPECT_EQ(row1, "Rezim nastaveni signalu  Chyba komunikace: PrijemDatZPC()") << row1;
  EXPECT_EQ(g.watch.WatchList[0].bValue, 0x41);
  EXPECT_TRUE(g.watch.WatchList[0].lFailed);
  EXPECT_EQ(g.topRow, TopRow::kTitle);
}

TEST_F(TraceScreen, SignalsSpaceWritesTheBitUnderTheCursor) {
  g.watch.WatchList[0].sDeclLine = "FLAGS: DFM A,B,C,D,E,F,G,H";
  g.watch.WatchList[0].wAddress = 0x0050;
  g.watch.WatchCount = 1;
  g.watch.WatchValid = true;
  for (std::uint8_t value : {0x00, 0x01}) {
    g.watch.WatchList[0].bValue = value;
    line_.sent.clear();
    keys_.Add(" \x1b");  // Space on column 1, then Esc
    pSignals(TheController(), g.cfg);
    const Bytes want =
        value == 0 ? Of(fWriteRequest(0x0050, 0xFF, 0x01)) : Of(fWriteRequest(0x0050, 0x00, 0x01));
    EXPECT_NE(Find(want), std::string::npos) << int(value);
  }
  // A load that found nothing leaves the list chosen with no item shown:
  // Space has no bit under the cursor and writes none.
  g.watch.WatchCount = 0;
  line_.sent.clear();
  keys_.Add(" \x1b");
  pSignals(TheController(), g.cfg);
  EXPECT_EQ(Find({0xFF, 0xF9, 0x00, 0xA5, kWriteFrame}), std::string::npos);

  g.watch.WatchValid = false;
  testing::Shots().clear();
  keys_.Add("x");
  pSignals(TheController(), g.cfg);
  EXPECT_NE(testing::Shots().at(0).find("Neni zvolena zadna plaketa"), std::string::npos);
}

TEST_F(TraceScreen, TheKeyLineNamesTheKeysOfTheScreenAtHand) {
  // After an error box the key line is tracing's, F2 first; the variable
  // display says that a key ends it; afterwards the cursor is back on the
  // listing line it stood on (line 3, row 5).
  const std::string kF5 = dos::ExtendedKey(dos::kScanF5);
  keys_.Add(kF5 + "x" + kDn + kDn + kInsert + "MOTOR\r" + "x\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  auto keyLine = [](const std::string& shot) {
    std::istringstream rows(shot);
    std::string row;
    for (int r = 1; r <= 25; ++r) std::getline(rows, row);
    return row;
  };
  const auto& shots = testing::Shots();
  ASSERT_GE(shots.size(), 5u);
  EXPECT_EQ(keyLine(shots.at(2)).substr(0, 8), "F2=ListR") << keyLine(shots.at(2));
  bool hinted = false;
  for (const std::string& shot : shots)
    hinted = hinted || keyLine(shot).find("Konec zobrazeni promenne = libovolna klavesa") == 0;
  EXPECT_TRUE(hinted);
  const std::string& after = shots.back();
  EXPECT_NE(after.find("cursor 1,5 shown"), std::string::npos)
      << after.substr(after.find("cursor"));
  EXPECT_EQ(keyLine(after).substr(0, 8), "F2=ListR");
}

TEST_F(TraceScreen, ShowVariableWritesAWordAndShowsIt) {
  keys_.Add(kInsert + "MOTOR=5/W\r" + "x\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  EXPECT_NE(Find(Of(fWriteRequest(0x0042, 0x05, 0xFF))), std::string::npos);
  EXPECT_NE(Find(Of(fWriteRequest(0x0043, 0x00, 0xFF))), std::string::npos);
  // The display asked for the four bytes from MOTOR on.
  const std::uint16_t four[] = {0x0042, 0x0043, 0x0044, 0x0045};
  EXPECT_NE(Find(Of(fWatchRequest(4, four))), std::string::npos);
  EXPECT_FALSE(g.watch.WatchValid);
  bool described = false;
  for (const std::string& shot : testing::Shots())
    described = described || shot.find("____:0042H MOTOR WORD") != std::string::npos;
  EXPECT_TRUE(described);

  // A value that is no number, and an input left with Esc, write nothing.
  line_.sent.clear();
  keys_.Add(kInsert + "MOTOR=5G/W\r" + "x\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  keys_.Add(kInsert + "MOTOR=5/W\x1b" + "\r\r");  // a display would take one Enter
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  EXPECT_EQ(Find({0xFF, 0xF9, 0x00, 0xA5, kWriteFrame}), std::string::npos);
  keys_.Clear();  // the Enter left over

  // A name the declarations lack but the map holds: its symbol, a byte or
  // the kind given. Part of a symbol's name is no symbol.
  WriteHostFile(dir_.path() + "/PROG.MP_", "0042 MOTOR \r\n0050 FLAGS \r\n0072 C_KUSY \r\n");
  testing::Shots().clear();
  keys_.Add(kInsert + "c_kusy\r" + "x\r" + kInsert + "C_KUSY/W\r" + "x\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  std::string shown;
  for (const std::string& shot : testing::Shots()) shown += shot;
  EXPECT_NE(shown.find("____:0072H C_KUSY BYTE"), std::string::npos);
  EXPECT_NE(shown.find("____:0072H C_KUSY WORD"), std::string::npos);

  for (const char* unknown : {"KUSY", "NOSUCH"}) {
    SCOPED_TRACE(unknown);
    testing::Shots().clear();
    keys_.Add(kInsert + unknown + "\r" + "x\r");
    pTrace(TheController(), g.listing, g.trace, g.cfg);
    bool told = false;
    for (const std::string& shot : testing::Shots())
      told = told || shot.find("Zadana promenna nebyla nalezena  v mape *.MP2 (*.MP_)") !=
                         std::string::npos;
    EXPECT_TRUE(told);
  }
}

}  // namespace
}  // namespace pelikan

namespace pelikan {
namespace {

// A listing of 30 lines, every fifth a label "L<n>:" without trace code.
std::string ThirtyLines() {
  std::string s;
  for (int k = 1; k <= 30; ++k) {
    char line[40];
    if (k % 5 == 0) {
      std::snprintf(line, sizeof line, "%4d C    L%d:\r\n", k, k);
    } else {
      std::snprintf(line, sizeof line, "%4d D    \tLDR\tA%d\r\n", k, k);
    }
    s += line;
  }
  return s;
}

class TraceFinding : public TraceScreen {
 protected:
  void SetUp() override {
    TraceScreen::SetUp();
    WriteHostFile(dir_.path() + "/PROG.LS1", ThirtyLines());
  }
  // The number at the start of the cursor's row in the last screen shown.
  int CursorRowNumber() {
    std::istringstream rows(testing::Shots().back());
    std::string row;
    for (int r = 1; r <= g.listing.bCursorRow; ++r) std::getline(rows, row);
    return std::atoi(row.substr(0, 4).c_str());
  }
  bool Told(std::string_view text) {
    for (const std::string& shot : testing::Shots())
      if (shot.find(text) != std::string::npos) return true;
    return false;
  }
};

const std::string kF2 = dos::ExtendedKey(dos::kScanF2);
const std::string kDel = dos::ExtendedKey(dos::kScanDel);

TEST_F(TraceFinding, F2PutsEveryLineUnderTheCursor) {
  for (int k = 1; k <= 30; ++k) {
    testing::Shots().clear();
    keys_.Add(kF2 + std::to_string(k) + "\r\r");
    pTrace(TheController(), g.listing, g.trace, g.cfg);
    EXPECT_EQ(CursorRowNumber(), k) << "F2 " << k;
  }
  // A label takes its line; one the listing lacks is said, the cursor stays.
  testing::Shots().clear();
  keys_.Add(kF2 + "l15\r" + kF2 + "NOPE\rx\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  EXPECT_EQ(CursorRowNumber(), 15);
  EXPECT_TRUE(Told("Zadane navesti nebylo v listingu nalezeno"));
  // Esc goes nowhere.
  keys_.Add(kF2 + "7\r" + kF2 + "2" + "\x1b" + "\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  EXPECT_EQ(CursorRowNumber(), 7);
}

TEST_F(TraceFinding, SearchFindsTheNextLineWithTheTextRoundTheEnd) {
  // From line 1: LDR on 2, then n: 3, 4, and 6 past the label on 5. The
  // text is kept for the run: '/' offers it again, so Enter finds the next.
  keys_.Add("/LDR\rnnn\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  EXPECT_EQ(CursorRowNumber(), 6);
  keys_.Add("/\rnnn/\r\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  EXPECT_EQ(CursorRowNumber(), 7);
  // From 29 the next is round the end, on 1.
  keys_.Add(kF2 + "29\r/\r\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  EXPECT_EQ(CursorRowNumber(), 1);
  testing::Shots().clear();
  keys_.Add("/QQ\rx\r");  // LDRQQ
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  EXPECT_TRUE(Told("Hledany text nebyl v listingu nalezen"));
}

TEST_F(TraceFinding, TheListingFollowsTheProgramAfterARun) {
  // Stopped at 2 with lines 1 to 21 shown; F9, and the program stops at 29:
  // 29 comes into view, marked, and the cursor keeps its row.
  line_.Feed(TraceScreen::Status({0x02, 0, 0, 0, 0, 0}));
  line_.Feed(TraceScreen::Status({0x29, 0, 0, 0, 0, 0}));
  keys_.Add("b2\r" + dos::ExtendedKey(dos::kScanF9) + "\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  const std::string& last = testing::Shots().back();
  EXPECT_NE(last.find("\n  29>D"), std::string::npos) << last;
  EXPECT_EQ(g.listing.bCursorRow, kListingFirstRow);
}

TEST_F(TraceFinding, BreakByLabelOrLineKeepsTheCursorAndTheListClearsOne) {
  const int bells = dos::ActiveScreen().BellCount();
  // 'b' L15: a label line has no trace code (a beep, nothing sent); 'b' 14
  // and 'b' 3 set them; the cursor stays on line 1.
  keys_.Add("bL15\rb14\rb3\r\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  EXPECT_EQ(dos::ActiveScreen().BellCount(), bells + 1);
  EXPECT_NE(Find(Of(fBreakRequest(14, kBreakSet))), std::string::npos);
  EXPECT_NE(Find(Of(fBreakRequest(3, kBreakSet))), std::string::npos);
  EXPECT_EQ(Find(Of(fBreakRequest(15, kBreakSet))), std::string::npos);
  EXPECT_EQ(g.listing.bCursorRow, kListingFirstRow);
  // The list: 3 and 14 in order; Down, Del clears 14.
  testing::Shots().clear();
  keys_.Add("l" + kDn + kDel + "\r\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  const std::string& list = testing::Shots().at(1);
  EXPECT_NE(list.find("Seznam BREAKu"), std::string::npos) << list;
  EXPECT_LT(list.find("   3 "), list.find("  14 ")) << list;
  EXPECT_NE(Find(Of(fBreakRequest(14, kBreakClear))), std::string::npos);
  EXPECT_EQ(std::count(g.trace.BreakTable.begin(), g.trace.BreakTable.end(), 14), 0);
  EXPECT_EQ(std::count(g.trace.BreakTable.begin(), g.trace.BreakTable.end(), 3), 1);
  // 14 was the breakpoint set last; with 3 left, and the program at 3, F8
  // steps (to 4) and does not ask for a first breakpoint.
  line_.Feed(TraceScreen::Status({0x03, 0, 0, 0, 0, 0}));
  testing::Shots().clear();
  keys_.Add(kF8 + "\r");
  pTrace(TheController(), g.listing, g.trace, g.cfg);
  EXPECT_FALSE(Told("Neni zadan prvni BREJK !"));
  EXPECT_NE(Find(Of(fBreakRequest(4, kBreakSet))), std::string::npos);
}

}  // namespace
}  // namespace pelikan
