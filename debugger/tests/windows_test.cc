/*
 * Drives the window library on a headless screen with a virtual clock and scripted keys, and
 * compares the cells and attributes it leaves with expected text or stored golden screens. A
 * widget call runs until its keys end it, so the keys are queued before the call. While a
 * ShotRecorder lives, each key a widget waits for adds one entry to Shots(), which is how screens
 * that are gone when the call returns can still be checked. Saved areas, the current window, the
 * bell count and the keys left over show whether a widget cleaned up after itself.
 */
#include "debugger/windows.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "debugger/pelikan.h"
#include "debugger/tests/screen_golden.h"
#include "dos/dos_keyboard.h"
#include "dos/dos_screen.h"
#include "dos/dos_timer.h"

namespace pelikan {
namespace {

using namespace testing;  // the keys, the recorder, the golden screens

// The scoped members are built before SetUp runs, so ResetState and ScreenStart already work on
// the headless screen.
class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetState();
    ScreenStart();
  }
  // The screen the main menu stands on.
  static void MenuBackground() {
    dos::ClrScr();
    ShowTitleLine("RAV_EVO.", LinkMark::kNone);
    ClearWorkArea();
    ShowKeyLine(KeyLine::kMenu);
  }
  // Text and attributes are joined so that a cell which changed only its colour also breaks a
  // before and after comparison.
  static std::string Rows(int top, int bottom) {
    return dos::ActiveScreen().Text(1, top, 80, bottom, true) +
           dos::ActiveScreen().Attributes(1, top, 80, bottom);
  }
  dos::ScopedHeadlessScreen screen_;
  dos::ScopedVirtualClock clock_;
  dos::ScopedKeyScript keys_;
};

// An extended key arrives as a zero byte and a scan code, and ReadKeyCode folds the two into one
// value: F1 is scan 59, so 59 + 128 = 187. Plain characters stay below 128, so the two groups
// cannot collide.
TEST_F(WindowsTest, ReadKeyCodeGivesExtendedKeysPlus128) {
  struct Case {
    std::uint8_t scan;
    std::uint8_t code;
  } cases[] = {{dos::kScanF1, 187},   {dos::kScanF2, 188},    {dos::kScanF10, 196},
               {dos::kScanHome, 199}, {dos::kScanUp, 200},    {dos::kScanPgUp, 201},
               {dos::kScanLeft, 203}, {dos::kScanRight, 205}, {dos::kScanEnd, 207},
               {dos::kScanDown, 208}, {dos::kScanPgDn, 209},  {dos::kScanIns, 210}};
  for (const Case& c : cases) {
    keys_.Add(dos::ExtendedKey(c.scan));
    EXPECT_EQ(ReadKeyCode(), c.code) << int(c.scan);
  }
  keys_.Add("a\r\x1b");
  EXPECT_EQ(ReadKeyCode(), 'a');
  EXPECT_EQ(ReadKeyCode(), kCodeEnter);
  EXPECT_EQ(ReadKeyCode(), kCodeEsc);
}

TEST_F(WindowsTest, ColourSchemeFollowsTheVideoMode) {
  const ColorScheme colour = SchemeForMode(dos::kVideoModeColor);
  EXPECT_EQ(colour.bWorkBack, 7);
  EXPECT_EQ(colour.bNameBack, 4);
  EXPECT_EQ(colour.bBitBack, 2);
  EXPECT_EQ(colour.bTitleBack, 1);
  EXPECT_EQ(colour.bTitleText, 15);
  EXPECT_EQ(colour.bDosErrorBack, 4);
  const ColorScheme mono = SchemeForMode(dos::kVideoModeMono);
  EXPECT_EQ(mono.bWorkBack, 7);
  EXPECT_EQ(mono.bNameBack, 0);
  EXPECT_EQ(mono.bBitBack, 0);
  EXPECT_EQ(mono.bTitleBack, 0);
  EXPECT_EQ(mono.bTitleText, 15);
  EXPECT_EQ(mono.bDosErrorBack, 0);

  // A second, mono screen takes over from the fixture's for the rest of the test, and ScreenStart
  // runs again before anything is drawn on it. The title cell is then 0 * 16 + 15 = 0x0F, where
  // the colour scheme would give 1 * 16 + 15 = 0x1F.
  dos::ScopedHeadlessScreen monoScreen(dos::kVideoModeMono);
  ScreenStart();
  ShowTitleLine("X", LinkMark::kNone);
  EXPECT_EQ(dos::ReadScreenCell(1, 1).attr, 0x0F);
}

TEST_F(WindowsTest, KeyLinesAre79ColumnsWithTheirArrows) {
  // One column short of the row: a character written in column 80 of row 25 would wrap and scroll
  // the screen up.
  for (const std::string& line : g.KeyLines) EXPECT_EQ(line.size(), 79u);
  struct Case {
    KeyLine index;
    std::string row;  // the bottom row's first 16 characters as shown
  } cases[] = {
      {KeyLine::kMenu, "Vyber: ↓ ↑ ENTER"},        {KeyLine::kBuildList, "Vyber: ↓ ↑,PgUp,"},
      {KeyLine::kWatchStates, "Konec sledovani "}, {KeyLine::kTrace, "F2=ListR F3=Plk "},
      {KeyLine::kPathName, "Vyber: ↓ ↑ ENTER"},    {KeyLine::kSignals, "Vyber: ↓ ↑ ← →  "},
      {KeyLine::kFileGrid, "Vyber: ↓ ↑ ← →  "},    {KeyLine::kHelp, "Vyber: ↓ ↑      "},
  };
  for (const Case& c : cases) {
    ShowKeyLine(c.index);
    EXPECT_EQ(dos::ActiveScreen().Text(1, 25, 16, 25, true), c.row + "\n") << c.row;
    // Attributes come as runs of value and count: 79 cells in 0F for the line, then column 80,
    // which the line does not reach, still in 07.
    EXPECT_EQ(dos::ActiveScreen().Attributes(1, 25, 80, 25), "0F*79 07*1\n") << c.row;
  }
  ShowKeyLine(KeyLine::kTrace);
  // The arrows replace the first two cells of the row, so "F2=ListR" turns into "↓↑=ListR" and the
  // rest stays.
  ShowKeyLineCornerArrows();
  EXPECT_EQ(dos::ActiveScreen().Text(1, 25, 8, 25), "↓↑=ListR\n");
  // The key line never scrolls the screen.
  EXPECT_EQ(dos::ActiveScreen().Text(1, 1, 80, 1), "\n");
}

// ---- saved areas --------------------------------------------------------------

// Every cell different, so a lost, moved or scrolled cell shows.
void FillRandom(std::mt19937& rng) {
  // The cast keeps the low byte of each number. Braces evaluate from left to right, so the
  // character is drawn before the attribute and a given seed always fills the screen the same way.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      dos::WriteScreenCell(c, r,
                           {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())});
}

// Raw bytes, two per cell and 4000 in all, so random characters are compared as they are, without
// a conversion to text.
std::string WholeScreen() {
  std::string s;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const dos::Cell cell = dos::ReadScreenCell(c, r);
      s.push_back(static_cast<char>(cell.ch));
      s.push_back(static_cast<char>(cell.attr));
    }
  }
  return s;
}

// What a box does to the area it covers: writes in a window there, with
// wrapping and scrolling, and draws a frame.
void Scribble(int l, int t, int r, int b) {
  dos::Window(l, t, r, b);
  dos::SetTextAttr(0x4F);
  dos::ClrScr();
  // 30 times 12 characters is 360, more than a small window holds, so it scrolls; in the full
  // screen the text only wraps.
  for (int i = 0; i < 30; ++i) dos::ScreenWrite("scribble \xCD\xBA ");
  // Back to the full window before the direct writes, which also leaves the caller without the
  // small window.
  FullScreenWindow();
  for (int row = t; row <= b; ++row)
    for (int col = l; col <= r; ++col) dos::WriteScreenCell(col, row, {'#', 0x1E});
}

TEST_F(WindowsTest, SaveAndRestoreBringEveryCellBack) {
  std::mt19937 rng(16);
  struct Rect {
    int l, t, r, b;
  };
  std::vector<Rect> rects = {
      {1, 1, 80, 25},  {1, 1, 1, 1},     {80, 1, 80, 1},  {1, 25, 1, 25},  {80, 25, 80, 25},
      {1, 25, 80, 25}, {80, 1, 80, 25},  {1, 1, 80, 1},   {1, 1, 1, 25},   {79, 24, 80, 25},
      {4, 8, 55, 20},  {22, 10, 58, 14}, {6, 13, 74, 23}, {49, 3, 79, 23}, {4, 18, 76, 22},
  };
  // The sides are drawn so that the rectangle stays on the screen: with l = 80 the width term is
  // rng() % 1 = 0 and r is 80, with l = 1 it is at most 79 and r is again at most 80. The fixed
  // seed repeats the same 200 rectangles in every run.
  for (int i = 0; i < 200; ++i) {
    const int l = 1 + static_cast<int>(rng() % 80), t = 1 + static_cast<int>(rng() % 25);
    const int r = l + static_cast<int>(rng() % (81 - l)),
              b = t + static_cast<int>(rng() % (26 - t));
    rects.push_back({l, t, r, b});
  }
  for (const Rect& x : rects) {
    FillRandom(rng);
    const std::string before = WholeScreen();
    SaveArea(x.l, x.t, x.r, x.b);
    // SaveArea also hides the cursor, so code that wants one in its box must turn it on
    // afterwards.
    EXPECT_TRUE(dos::CursorType().Hidden());
    Scribble(x.l, x.t, x.r, x.b);
    RestoreArea();
    ASSERT_EQ(WholeScreen(), before) << x.l << "," << x.t << " .. " << x.r << "," << x.b;
    EXPECT_EQ(SavedAreaDepth(Stack::kMain), 0);
  }
}

TEST_F(WindowsTest, SavedAreasNestOnTwoSeparateStacks) {
  std::mt19937 rng(7);
  FillRandom(rng);
  const std::string before = WholeScreen();
  SaveArea(1, 1, 80, 25);
  Scribble(1, 1, 80, 25);
  const std::string scribbled = WholeScreen();
  SaveArea(70, 20, 80, 25, Stack::kWidget);
  SaveArea(10, 5, 30, 9);
  Scribble(10, 5, 30, 9);
  Scribble(70, 20, 80, 25);
  EXPECT_EQ(SavedAreaDepth(Stack::kMain), 2);
  EXPECT_EQ(SavedAreaDepth(Stack::kWidget), 1);
  // The main stack is popped first although the widget area was saved before its top level. The
  // order between the stacks is free here because the two areas do not overlap; within one stack
  // it is last in, first out.
  RestoreArea();
  RestoreArea(Stack::kWidget);
  EXPECT_EQ(WholeScreen(), scribbled);
  RestoreArea();
  EXPECT_EQ(WholeScreen(), before);

  // Levels beyond the last keep nothing, and their restores do nothing, so
  // the levels below still come back in order.
  for (int i = 0; i <= MAX_SAVE_LEVELS; ++i) {
    SaveArea(1, 1, 80, 25);
    dos::WriteScreenCell(1, 1, {static_cast<std::uint8_t>('A' + i), 7});
  }
  // Save i caught the letter written in round i - 1, so restoring level 2 shows 'B'. The top round
  // is not checked because its save kept nothing, and round 0 brings back the original cell, which
  // the whole-screen comparison covers.
  for (int i = MAX_SAVE_LEVELS; i >= 0; --i) {
    RestoreArea();
    if (i > 0 && i < MAX_SAVE_LEVELS) {
      EXPECT_EQ(dos::ReadScreenCell(1, 1).ch, 'A' + i - 1) << i;
    }
  }
  EXPECT_EQ(WholeScreen(), before);
  RestoreArea();  // one too many: nothing to restore, nothing breaks
  EXPECT_EQ(WholeScreen(), before);
}

// ---- boxes ------------------------------------------------------------------------

TEST_F(WindowsTest, DrawFrameClearsAndFramesAndSetsTheWindow) {
  MenuBackground();
  DrawFrame(0, 0, 10, 2, dos::kBlack);
  // Centred: (80 - 11) / 2 = 34, (25 - 3) / 2 = 11.
  EXPECT_EQ(dos::ActiveScreen().Text(33, 11, 47, 14, true),
            " ╔══════════╗  \n ║          ║  \n ║          ║  \n ╚══════════╝  \n");
  // The cleared area reaches one column past the frame on both sides: columns 33 to 46 are 14
  // cells, around a frame at 34 to 45.
  EXPECT_EQ(dos::ActiveScreen().Attributes(32, 11, 48, 11), "70*1 0F*14 70*2\n");
  EXPECT_EQ(dos::CurrentWindow(), (dos::TextWindow{35, 12, 44, 13}));
  EXPECT_EQ(dos::TextAttr(), 0x0F);
  DrawFrame(0, 0, 10, 2, dos::kWhite);
  EXPECT_EQ(dos::TextAttr(), 0x70);  // black text on white (light grey)
  // The largest frame: 78 + 2 columns and 23 + 2 rows fill the screen. Its last corner lies in the
  // cell where ordinary output would scroll, and a scroll would move the top left corner away from
  // (1, 1).
  DrawFrame(1, 1, 78, 23, dos::kBlue);
  EXPECT_EQ(dos::ReadScreenCell(80, 25).ch, 0xBC);
  EXPECT_EQ(dos::ReadScreenCell(1, 1).ch, 0xC9);
  EXPECT_EQ(dos::TextAttr(), 0x1F);
}

TEST_F(WindowsTest, ErrorBoxOfAShortTextIsTenWide) {
  MenuBackground();
  const std::string rows = Rows(1, 24);
  testing::ShotRecorder recorder;
  // The box waits for one key, so this single key both closes it and produces the one shot.
  keys_.Add("x");
  ErrorBox("abc");
  ASSERT_EQ(Shots().size(), 1u);
  ExpectScreen(Shots()[0], "error_box_short");
  // Restored, except the bottom row that asked for the key.
  EXPECT_EQ(Rows(1, 24), rows);
  EXPECT_EQ(dos::CurrentWindow(), (dos::TextWindow{1, 1, 80, 25}));
  EXPECT_EQ(SavedAreaDepth(Stack::kWidget), 0);
}

TEST_F(WindowsTest, MessageBoxAndTheLongestText) {
  MenuBackground();
  const std::string rows = Rows(1, 24);
  testing::ShotRecorder recorder;
  keys_.Add("xyz");
  MessageBox(0, 18, "Nactena plaketa TEST.PLK");
  // A text wider than the screen is cut to a box that fits, centred or at
  // the column given; a line end in it moves nothing.
  MessageBox(0, 0, std::string(100, 'M'));
  // From column 60 only 21 columns remain. Two borders and two blanks leave 17 for the text: the
  // 15 letters and blank of "Nactena plaketa", the line end drawn as a glyph, and one slash.
  MessageBox(60, 5, "Nactena plaketa\n/home/engineer/plk/SOUSTRUH.PLK");
  ASSERT_EQ(Shots().size(), 3u);
  ExpectScreen(Shots()[0], "message_box");
  EXPECT_NE(Shots()[1].find("║ " + std::string(74, 'M') + " ║"), std::string::npos) << Shots()[1];
  EXPECT_NE(Shots()[2].find("║ Nactena plaketa◙/ ║\n"), std::string::npos) << Shots()[2];
  EXPECT_EQ(Rows(1, 24), rows);
}

TEST_F(WindowsTest, DosErrorBoxShowsTheCodeAndItsText) {
  MenuBackground();
  // Row 25 is included here, unlike for the other boxes, because this box also puts the key line
  // back.
  const std::string before = Rows(1, 25);
  testing::ShotRecorder recorder;
  keys_.Add("x");
  DosErrorBox(2);
  ExpectScreen(Shots().at(0), "dos_error_box");
  EXPECT_EQ(Rows(1, 25), before);  // the key line comes back too

  // The leading blanks belong to the text and centre it in 30 columns, the length of the longest
  // one: 20 characters get five blanks. A code without a text still gets its box and number.
  struct Case {
    int code;
    std::string_view text;
  } cases[] = {
      {2, "     Soubor nebyl nalezen"},
      {3, "     Cesta nebyla nalezena"},
      {5, "      Znemozneny pristup"},
      {6, "Neplatne vnitrni cislo souboru"},
      {8, "       Nedostatek pameti"},
      {10, "     Nepripustne prostredi"},
      {11, "       Nepripustny format"},
      {12, "      Zadne dalsi soubory"},
      {4, ""},
      {100, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosErrorText(c.code), c.text) << c.code;
    keys_.Add("x");
    DosErrorBox(c.code);
    const std::string shot = Shots().back();
    EXPECT_NE(shot.find("║       CHYBA MS DOS - " + std::to_string(c.code)), std::string::npos);
  }
}

TEST_F(WindowsTest, WaitAnyKeyTakesAWholeExtendedKey) {
  // If only the zero byte of F1 were taken, the next read would return its scan code instead of
  // 'z'.
  keys_.Add(kF1 + "z");
  WaitAnyKey();
  EXPECT_EQ(dos::ActiveScreen().Text(1, 25, 80, 25, true),
            "Stisknete libovolnou klavesu ..." + std::string(48, ' ') + "\n");
  EXPECT_EQ(ReadKeyCode(), 'z');
}

// ---- menu --------------------------------------------------------------------------

TEST_F(WindowsTest, MenuSelectWrapsAndEnds) {
  // Each call starts on item 1 and the menu has seven items. Enter returns the item number, and F1
  // returns it plus 100, so help on item 3 is 103.
  struct Case {
    std::string keys;
    int result;
  } cases[] = {
      {kEnter, 1},
      {kUp + kEnter, 7},          // Up on item 1: the last
      {kUp + kDown + kEnter, 1},  // Down on the last: item 1
      {kDown + kDown + kEnter, 3},
      {"a5 " + kLeft + kEnter, 1},  // other keys change nothing
      {kEsc, kMenuEsc},
      {kDown + kDown + kF1, 103},
  };
  for (const Case& c : cases) {
    MenuBackground();
    keys_.Add(c.keys);
    EXPECT_EQ(MenuSelect(5, 0, MAX_MENU_ITEMS, g.asMenuItems.data()), c.result);
    EXPECT_EQ(dos::CurrentWindow(), (dos::TextWindow{1, 1, 80, 25}));
  }
}

TEST_F(WindowsTest, MenuSelectScreens) {
  MenuBackground();
  testing::ShotRecorder recorder;
  // Two keys give two shots: the first shows item 1 before Up is read, the second the last item
  // before Enter.
  keys_.Add(kUp + kEnter);
  MenuSelect(5, 0, MAX_MENU_ITEMS, g.asMenuItems.data());
  ASSERT_EQ(Shots().size(), 2u);
  ExpectScreen(Shots()[0], "menu_first");
  ExpectScreen(Shots()[1], "menu_last");
}

// ---- line editor ----------------------------------------------------------------------

TEST_F(WindowsTest, LineEditKeysAndClasses) {
  // A key ends the editor only if its bit is in this mask; the last case below leaves out all but
  // Esc, so Up, Enter and F1 each beep.
  const unsigned all = kExitUp | kExitDown | kExitLeft | kExitRight | kExitEnter | kExitHome |
                       kExitEnd | kExitPgUp | kExitPgDn | kExitEsc;
  // One beep stands for each refused key: "a1 B2" in a digit field refuses 'a', the blank and 'B',
  // which makes three. A letter typed on "*.*" replaces it while a digit is appended, Del empties
  // the whole text, and Backspace on an empty text is silent.
  struct Case {
    const char* name;
    std::string text;
    CharClass cls;
    int max;
    unsigned exits;
    std::string keys;
    std::string want;
    std::uint8_t exit;
    int beeps;
  } cases[] = {
      {"typed", "", CharClass::kText, 30, all, "Ab1 @!#$%&'()*-./:=?\\_`\r",
       "Ab1 @!#$%&'()*-./:=?\\_`", kCodeEnter, 0},
      {"text rejects", "", CharClass::kText, 12, all, "+,;<>[]|\r", "", kCodeEnter, 8},
      {"letters", "", CharClass::kLetters, 12, all, "a1 B\r", "aB", kCodeEnter, 2},
      {"digits", "", CharClass::kDigits, 12, all, "a1 B2\r", "12", kCodeEnter, 3},
      {"alnum", "", CharClass::kAlnum, 12, all, "a1 B2_\r", "a1B2", kCodeEnter, 2},
      {"letter over *.*", "*.*", CharClass::kText, 12, all, "p\r", "p", kCodeEnter, 0},
      {"digit after *.*", "*.*", CharClass::kText, 12, all, "1\r", "*.*1", kCodeEnter, 0},
      {"backspace", "ABC", CharClass::kText, 12, all, "\b\bX\r", "AX", kCodeEnter, 0},
      {"backspace on empty", "", CharClass::kText, 12, all, "\b\r", "", kCodeEnter, 0},
      {"delete", "ABC", CharClass::kText, 12, all, kDel + "Z\r", "Z", kCodeEnter, 0},
      {"full", "", CharClass::kDigits, 4, all, "123456\r", "1234", kCodeEnter, 2},
      {"line feed", "A", CharClass::kText, 12, all, "\n", "A", kCodeEnter, 0},
      {"up", "A", CharClass::kText, 12, all, kUp, "A", kCodeUp, 0},
      {"disabled keys beep", "A", CharClass::kText, 12, kExitEsc, kUp + "\r" + kF1 + "\x1b", "A",
       kCodeEsc, 3},
  };
  for (const Case& c : cases) {
    // The echo is compared up to column 80, so what the previous case left on the row has to go
    // first.
    dos::ClrScr();
    dos::GotoXY(11, 20);
    keys_.Add(c.keys);
    std::string text = c.text;
    // The bell counter keeps running over the cases, so only the difference belongs to this one.
    const int bells = dos::ActiveScreen().BellCount();
    EXPECT_EQ(LineEdit(c.max, c.cls, c.exits, &text), c.exit) << c.name;
    EXPECT_EQ(text, c.want) << c.name;
    EXPECT_EQ(dos::ActiveScreen().BellCount() - bells, c.beeps) << c.name;
    // The echo is the text, white on black, and nothing behind it.
    EXPECT_EQ(dos::ActiveScreen().Text(11, 20, 80, 20), c.want + "\n") << c.name;
    // A key left unread would mean the editor ended early, and it would be typed into the next
    // case.
    EXPECT_EQ(keys_.Left(), 0u) << c.name;
  }
}

// The editor in a small frame, as tracing asks for a line number.
TEST_F(WindowsTest, LineEditScreen) {
  MenuBackground();
  // Columns 64 to 79 are the frame at 65 to 78 plus the one-column margin that DrawFrame clears on
  // both sides.
  SaveArea(64, 20, 79, 23);
  DrawFrame(65, 20, 12, 2, dos::kBlack);
  CursorOn();
  dos::ScreenWrite(" Cis. radku ");
  ShotRecorder recorder;
  keys_.Add("12a3\r");
  std::string text;
  EXPECT_EQ(LineEdit(4, CharClass::kDigits, kExitEnter | kExitEsc, &text), kCodeEnter);
  EXPECT_EQ(text, "123");
  // One shot per key, the refused 'a' included; the last is taken before Enter, with 123 in the
  // field.
  ASSERT_EQ(Shots().size(), 5u);
  ExpectScreen(Shots()[4], "line_edit");
  RestoreArea();
}

TEST_F(WindowsTest, LineEditEnterAtOnceAndLongTexts) {
  dos::GotoXY(5, 3);
  std::string text = "DEFAULT";
  // With this flag set the editor returns Enter without reading a key, even though the mask allows
  // only Esc. It clears the flag itself, so the next call waits for keys again.
  g.lEnterAtOnce = true;
  EXPECT_EQ(LineEdit(12, CharClass::kText, kExitEsc, &text), kCodeEnter);
  EXPECT_FALSE(g.lEnterAtOnce);
  EXPECT_EQ(dos::ActiveScreen().Text(5, 3, 20, 3), "DEFAULT\n");
  EXPECT_EQ(dos::ActiveScreen().Attributes(5, 3, 11, 3), "0F*7\n");

  // A text longer than the field stays whole; the field shows its end.
  dos::GotoXY(5, 4);
  text = "/home/engineer/projects/lathe";
  keys_.Add("\b\r");
  // The width of 10 does not cut a text that was already longer: Backspace takes 29 characters to
  // 28, and the field shows the last ten of them.
  EXPECT_EQ(LineEdit(10, CharClass::kText, kExitEnter, &text), kCodeEnter);
  EXPECT_EQ(text, "/home/engineer/projects/lath");
  EXPECT_EQ(dos::ActiveScreen().Text(5, 4, 80, 4), "jects/lath\n");
}

}  // namespace
}  // namespace pelikan
